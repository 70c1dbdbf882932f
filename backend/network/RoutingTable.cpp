/*
 * Remembers the VPN's default gateway when watching starts and restores it as the default route
 * after the table changes. A watch thread reports changes to onRouteChanged, which starts a delay,
 * and refreshDefaultRoute then does the repair and resets DNS. The static methods do look-ups and
 * repairs on request and do not need a running watch. The thread, once created by init, stays
 * until deinit, even while watching is stopped.
 */
#include "RoutingTable.h"

#include "NetworkCtl.h"
#include "Routes.h"
#include "RoutingTableWatchThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>

#include <algorithm>

namespace {

// The tunnel's gateway recorded by startWatching and whether it was the
// default route then; both keep their values after the watch stops.
QString vpnGateway;
bool foundAtStart = false;

RoutingTable* routingTable = nullptr;

void destroyRoutingTable() {
    delete routingTable;
    routingTable = nullptr;
}

// The default routes through a gateway, the one in use first; none when the
// table cannot be read.
QList<platform::DefaultRoute> currentDefaultRoutes() {
    QList<platform::DefaultRoute> routes;
    // A table that cannot be read looks the same to the callers as one without a default route.
    if (!platform::Routes::instance()->defaultRoutes(&routes)) {
        return {};
    }
    routes.erase(
        std::remove_if(routes.begin(), routes.end(),
                       [](const platform::DefaultRoute& r) { return r.gateway.isEmpty(); }),
        routes.end());
    return routes;
}

} // namespace

RoutingTable* RoutingTable::instance() {
    if (!routingTable) {
        routingTable = new RoutingTable();
        qAddPostRoutine(destroyRoutingTable);
    }
    return routingTable;
}

RoutingTable::RoutingTable() {
    refreshTimer_.setSingleShot(true);
    // Never early: the repair must follow the last change by the full delay.
    refreshTimer_.setTimerType(Qt::PreciseTimer);
    connect(&refreshTimer_, &QTimer::timeout, this, &RoutingTable::refreshDefaultRoute);
}

RoutingTable::~RoutingTable() {
    deinit();
}

void RoutingTable::init() {
    if (watch_) {
        return;
    }
    watch_ = new RoutingTableWatchThread(this);
    connect(watch_, &RoutingTableWatchThread::routeChanged, this, &RoutingTable::onRouteChanged);
    watch_->start();
}

void RoutingTable::deinit() {
    stopWatching();
    if (watch_) {
        watch_->terminate();
        watch_->deleteLater();
        watch_ = nullptr;
    }
}

// With an expected gateway, any position among the default routes will do; without one, the first
// route is taken. For routes through A and then B, expecting B finds B, and expecting nothing
// gives A. When nothing is found, the gateway is set to an empty string.
bool RoutingTable::FindDefaultRoute(QString& gateway, const QString& expectedGateway) {
    QStringList gateways;
    for (const platform::DefaultRoute& route : currentDefaultRoutes()) {
        gateways.append(route.gateway);
    }
    if (!expectedGateway.isEmpty()) {
        const bool found = gateways.contains(expectedGateway);
        gateway = found ? expectedGateway : QString();
        return found;
    }
    gateway = gateways.value(0);
    return !gateway.isEmpty();
}

RoutingTable::Repair RoutingTable::repairDefaultRoute(const QString& gateway) {
    // The gateway goes to route as an argument: only an address may.
    if (QHostAddress(gateway).isNull()) {
        qWarning() << "RoutingTable: refused default route through" << gateway;
        return Repair::Refused;
    }
    platform::Routes* routes = platform::Routes::instance();
    const QList<platform::DefaultRoute> current = currentDefaultRoutes();
    if (!current.isEmpty()) {
        // Just the first route counts, as it is the one in use. Leaving a correct route alone
        // avoids a needless break in the traffic.
        if (current.first().gateway == gateway) {
            return Repair::AlreadySet;
        }
        // The old route goes before the new one is added, so there is a short time in between
        // without it.
        routes->deleteDefaultRoute(current.first());
        qDebug() << "RoutingTable:" << QStringLiteral("default") << "route deleted.";
    }
    if (!routes->addDefaultRoute(gateway)) {
        qWarning() << "RoutingTable: failed to add route" << QStringLiteral("default") << gateway;
        return Repair::AddFailed;
    }
    qDebug() << "RoutingTable: add route" << QStringLiteral("default") << gateway;
    return Repair::Added;
}

bool RoutingTable::recoverVpnDefaultRoute(const QString& gateway) {
    const Repair repair = repairDefaultRoute(gateway);
    // AddFailed counts too, because the commands have run by then. AlreadySet and Refused return
    // before any command and give false.
    return repair == Repair::Added || repair == Repair::AddFailed;
}

bool RoutingTable::isRoutingTableCrashed() {
    // With no connection, a missing default route is normal and no sign of a crash, so this is
    // checked first.
    if (!NetworkCtl::isConnectionEnabled()) {
        qDebug() << "RoutingTable: check for routing table crash - connection isn't enabled";
        return false;
    }
    QString gateway;
    if (FindDefaultRoute(gateway, QString())) {
        qDebug() << "RoutingTable: check for routing table crash - default route is found";
        return false;
    }
    return true;
}

void RoutingTable::startWatching(const QString& expectedRouteGateway) {
    // A second start is ignored along with its gateway; to watch for another one, call
    // stopWatching first.
    if (watching_) {
        return;
    }
    init();
    // On failure this empties vpnGateway, and refreshDefaultRoute does nothing for the whole
    // watch.
    foundAtStart = FindDefaultRoute(vpnGateway, expectedRouteGateway);
    qDebug() << "RoutingTable: Default route:" << foundAtStart << vpnGateway;
    watching_ = true;
    qDebug() << "RoutingTable: routing table watching is started.";
}

void RoutingTable::stopWatching() {
    if (!watching_) {
        return;
    }
    // Drops a repair that is still waiting for its delay, so that the VPN route is not put back
    // after watching has ended.
    refreshTimer_.stop();
    watching_ = false;
    qDebug() << "RoutingTable: routing table watching is stopped.";
}

void RoutingTable::onRouteChanged() {
    emit tableChanged();
    // Each change restarts the delay: changes at 0 and 3 s lead to one repair, at about 8 s. The
    // timer is started even when watching is off, since the thread may still report then.
    refreshTimer_.start(kRefreshDelayMs);
}

void RoutingTable::refreshDefaultRoute() {
    // This guard makes such late timeouts harmless, and direct calls to the slot as well.
    if (!watching_ || !foundAtStart) {
        return;
    }
    switch (repairDefaultRoute(vpnGateway)) {
    case Repair::Added:
        qDebug() << "RoutingTable: VPN default route is recovered.";
        break;
    case Repair::AlreadySet:
        qDebug() << "RoutingTable: VPN default route is in place.";
        break;
    case Repair::AddFailed:
    case Repair::Refused:
        qWarning() << "RoutingTable: VPN default route is not recovered.";
        break;
    }
    // DNS is set again after every outcome above, even when the route was in place or could not be
    // restored.
    NetworkCtl::recoverDNS();
}
