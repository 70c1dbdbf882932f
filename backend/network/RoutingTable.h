#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class RoutingTableWatchThread;

// Watches the routing table while the VPN tunnel is up and puts the VPN's
// default route back 5 s after the last default-route change; also the
// default-route look-ups and repairs after a VPN drop.
class RoutingTable : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefreshDelayMs = 5000;

    static RoutingTable* instance();
    ~RoutingTable() override;

    void init();
    void deinit();
    bool isWatching() const { return watching_; }

    // The default gateway, or the expected one when it is among the default
    // routes; true when one was found.
    static bool FindDefaultRoute(QString& gateway, const QString& expectedGateway);
    // Makes the gateway the default route; true when route commands were run.
    static bool recoverVpnDefaultRoute(const QString& gateway);
    // The connection is up but there is no default route.
    static bool isRoutingTableCrashed();

signals:
    void tableChanged();

public slots:
    void startWatching(const QString& expectedRouteGateway);
    void stopWatching();
    void refreshDefaultRoute();
    void onRouteChanged();

private:
    enum class Repair { AlreadySet, Added, AddFailed, Refused };

    RoutingTable();
    static Repair repairDefaultRoute(const QString& gateway);

    bool watching_ = false;
    RoutingTableWatchThread* watch_ = nullptr;
    QTimer refreshTimer_;
};
