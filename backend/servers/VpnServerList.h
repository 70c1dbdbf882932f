#pragma once

#include "VpnCluster.h"
#include "VpnServer.h"

#include <QList>
#include <QObject>

// The control client's servers and clusters. Look-ups hand back copies: a
// request may run in a nested event loop and replace the lists meanwhile.
class VpnServerList : public QObject {
    Q_OBJECT
public:
    explicit VpnServerList(QObject* parent = nullptr);

    // Copies both lists, then emits updated().
    VpnServerList& operator=(const VpnServerList& other);

    static const VpnServer nullServer;
    static const VpnCluster nullCluster;

    QList<VpnServer> allServers() const { return allServers_; }
    QList<VpnCluster> clusters() const { return clusters_; }

    VpnServer findByName(const QString& name) const;
    VpnServer findByHost(const QString& host) const;
    int indexFromHost(const QString& host) const;
    VpnCluster findClusterByServer(const VpnServer& server) const;
    bool hasCluster(const QString& name) const;
    QList<VpnServer> servers(const QString& clusterName) const;
    bool hasServer(const QString& host, const QString& clusterName) const;
    QString getClosestServerHost(const QString& clusterName, const QString& host) const;

public slots:
    void set(const QList<VpnServer>& servers, const QList<VpnCluster>& clusters);

signals:
    void updated();

private:
    QList<VpnServer> allServers_;
    QList<VpnCluster> clusters_;
};
