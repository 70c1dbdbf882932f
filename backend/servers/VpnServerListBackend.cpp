/*
 * Picks the server to try next from the hosts that failed and the lists of the base class. When no
 * cluster is given, failures are counted per cluster and the server list is walked from the last
 * failed host to find a cluster still worth trying. The first server there whose host has not
 * failed is the answer; when any step finds nothing, it is nullServer.
 */
#include "VpnServerListBackend.h"

#include <QDebug>

VpnServerListBackend::VpnServerListBackend(QObject* parent)
    : VpnServerList(parent) {}

VpnServer VpnServerListBackend::findNextServerForReconnection(const QStringList& failedHosts,
                                                              QString cluster) const {
    // The list's size is compared, so a host entered twice counts twice.
    if (failedHosts.size() >= kFailedHostsLimit) {
        qDebug() << "VPN re-connection: limit(=" << kFailedHostsLimit
                 << ") of the failed vpn instances is reached so vpn reconnection was breaked";
        return nullServer;
    }
    if (cluster.isEmpty()) {
        qDebug() << "VPN re-connection: cluster is not set, clarify it";
        const FailureMap failures = createClusterListByFailedHosts(failedHosts);
        QString lastHost;
        if (!failedHosts.isEmpty()) {
            lastHost = failedHosts.last();
        } else if (!allServers().isEmpty()) {
            lastHost = allServers().first().host;
        } else {
            return nullServer;
        }
        const int position = indexFromHost(lastHost);
        // Without a place in the current list there is no starting point for the walk, so failover
        // ends.
        if (position < 0) {
            return nullServer;
        }
        cluster = getNextClusterDueToFailedServersAndClusters(position, failedHosts, failures);
        if (cluster.isEmpty()) {
            qDebug() << "VPN re-connection: next cluster for re-connection was not found";
            return nullServer;
        }
    }
    qDebug() << "VPN re-connection: find next available instance in the cluster =" << cluster;
    for (const VpnServer& server : servers(cluster)) {
        if (!failedHosts.contains(server.host)) {
            return server;
        }
    }
    return nullServer;
}

VpnServerListBackend::FailureMap
VpnServerListBackend::createClusterListByFailedHosts(const QStringList& failedHosts) const {
    FailureMap failures;
    for (const QString& host : failedHosts) {
        // A host that is no longer listed, or is in no cluster, normally counts under the empty
        // name, which the later choice skips. Two failures in a cluster A of three servers give A
        // -> (2, 3).
        const QString key = findClusterByServer(findByHost(host)).name;
        auto it = failures.find(key);
        if (it != failures.end()) {
            ++it->first;
        } else {
            failures.insert(key, qMakePair(1, servers(key).size()));
        }
    }
    return failures;
}

// Walks from the start to the end of the list, then from the start back to its beginning, so later
// servers come first.
QString VpnServerListBackend::getNextClusterDueToFailedServersAndClusters(
    int startPosition, const QStringList& failedHosts, const FailureMap& failures) const {
    Q_UNUSED(failedHosts);
    const QList<VpnServer> all = allServers();
    if (startPosition < 0 || startPosition >= all.size()) {
        return QString();
    }
    QString lastSeen;
    auto judge = [&](int index) -> bool {
        const QString name = findClusterByServer(all.at(index)).name;
        // Neighbouring servers of one cluster are judged once. An accepted name stays in lastSeen,
        // which the loops return.
        if (name.isEmpty() || name == lastSeen) {
            return false;
        }
        lastSeen = name;
        const auto it = failures.constFind(name);
        if (it == failures.constEnd()) {
            return !servers(name).isEmpty();
        }
        // One failure among three servers keeps the cluster (1 < 3); a second one rules it out,
        // and so does one failure in a cluster with a single server (1 < 1 is false).
        return it->first < it->second && it->first <= 1;
    };
    for (int i = startPosition; i < all.size(); ++i) {
        if (judge(i)) {
            return lastSeen;
        }
    }
    for (int i = startPosition; i >= 0; --i) {
        if (judge(i)) {
            return lastSeen;
        }
    }
    return QString();
}
