/*
 * Holds the servers and clusters and answers look-ups by name, host and cluster. Clusters refer to
 * servers by name only, so their members are resolved through findByName on each request. A failed
 * look-up gives an object with empty fields, or -1 for an index. Both lists are replaced before
 * updated() is emitted, so listeners see a matching pair.
 */
#include "VpnServerList.h"

const VpnServer VpnServerList::nullServer = VpnServer();
const VpnCluster VpnServerList::nullCluster = VpnCluster();

VpnServerList::VpnServerList(QObject* parent)
    : QObject(parent) {
    // Registration lets these types travel as arguments of queued signals.
    qRegisterMetaType<VpnServer>();
    qRegisterMetaType<VpnCluster>();
    qRegisterMetaType<QList<VpnServer>>();
    qRegisterMetaType<QList<VpnCluster>>();
}

// Only the lists are copied; the parent and the signal connections of this object stay as they
// are.
VpnServerList& VpnServerList::operator=(const VpnServerList& other) {
    allServers_ = other.allServers_;
    clusters_ = other.clusters_;
    emit updated();
    return *this;
}

void VpnServerList::set(const QList<VpnServer>& servers, const QList<VpnCluster>& clusters) {
    allServers_ = servers;
    clusters_ = clusters;
    emit updated();
}

VpnServer VpnServerList::findByName(const QString& name) const {
    for (const VpnServer& server : allServers_) {
        if (server.name == name) {
            return server;
        }
    }
    return nullServer;
}

VpnServer VpnServerList::findByHost(const QString& host) const {
    const int index = indexFromHost(host);
    return index < 0 ? nullServer : allServers_.at(index);
}

int VpnServerList::indexFromHost(const QString& host) const {
    // Keeps an empty request from matching a server that has no host.
    if (host.isEmpty()) {
        return -1;
    }
    for (int i = 0; i < allServers_.size(); ++i) {
        if (allServers_.at(i).host == host) {
            return i;
        }
    }
    return -1;
}

// Compares names only; for a server listed in several clusters the first one wins.
VpnCluster VpnServerList::findClusterByServer(const VpnServer& server) const {
    for (const VpnCluster& cluster : clusters_) {
        if (cluster.servers.contains(server.name)) {
            return cluster;
        }
    }
    return nullCluster;
}

bool VpnServerList::hasCluster(const QString& name) const {
    for (const VpnCluster& cluster : clusters_) {
        if (cluster.name == name) {
            return true;
        }
    }
    return false;
}

// An empty name means all servers, an unknown one gives an empty list. The result follows the
// cluster's order, and names without a server are left out.
QList<VpnServer> VpnServerList::servers(const QString& clusterName) const {
    if (clusterName.isEmpty()) {
        return allServers_;
    }
    QList<VpnServer> result;
    for (const VpnCluster& cluster : clusters_) {
        if (cluster.name != clusterName) {
            continue;
        }
        for (const QString& serverName : cluster.servers) {
            const VpnServer server = findByName(serverName);
            if (!server.name.isEmpty()) {
                result.append(server);
            }
        }
        break;
    }
    return result;
}

bool VpnServerList::hasServer(const QString& host, const QString& clusterName) const {
    for (const VpnServer& server : servers(clusterName)) {
        if (server.host == host) {
            return true;
        }
    }
    return false;
}

// No distance is measured; list order decides. A host is kept if it belongs to the cluster, or to
// any server when the cluster is unknown. Otherwise the first server of the cluster is taken, or
// of the first cluster that has servers.
QString VpnServerList::getClosestServerHost(const QString& clusterName, const QString& host) const {
    QString cluster = hasCluster(clusterName) ? clusterName : QString();
    QString result = host;
    if (!result.isEmpty() && !hasServer(result, cluster)) {
        result.clear();
    }
    if (cluster.isEmpty()) {
        for (const VpnCluster& candidate : clusters_) {
            if (!candidate.servers.isEmpty()) {
                cluster = candidate.name;
                break;
            }
        }
    }
    if (!result.isEmpty()) {
        return result;
    }
    if (!cluster.isEmpty()) {
        for (const VpnCluster& candidate : clusters_) {
            if (candidate.name == cluster) {
                // If the first name has no server, nullServer supplies an empty host; later names
                // are not tried.
                return candidate.servers.isEmpty() ? QString()
                                                   : findByName(candidate.servers.first()).host;
            }
        }
        return QString();
    }
    // Reached when no cluster could be chosen, for example when none has servers.
    return allServers_.isEmpty() ? QString() : allServers_.first().host;
}
