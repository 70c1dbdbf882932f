#pragma once

#include "VpnServerList.h"

#include <QMap>
#include <QPair>
#include <QStringList>

// Chooses the server to try after failures. Keeps no state between calls.
class VpnServerListBackend : public VpnServerList {
    Q_OBJECT
public:
    // cluster name -> (failed hosts in it, servers it has)
    using FailureMap = QMap<QString, QPair<int, int>>;

    static constexpr int kFailedHostsLimit = 3;

    explicit VpnServerListBackend(QObject* parent = nullptr);
    using VpnServerList::operator=;

    // The next server to try, or nullServer when failover is over.
    VpnServer findNextServerForReconnection(const QStringList& failedHosts, QString cluster) const;

    FailureMap createClusterListByFailedHosts(const QStringList& failedHosts) const;
    QString getNextClusterDueToFailedServersAndClusters(int startPosition,
                                                        const QStringList& failedHosts,
                                                        const FailureMap& failures) const;
};
