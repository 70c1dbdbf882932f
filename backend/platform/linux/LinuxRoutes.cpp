/*
 * Reads and repairs the IPv4 default routes and reports changes to them. Reading takes the whole
 * table and keeps its default entries; both repairs build an argument list and go through one
 * helper that runs ip, logs a failure and returns whether it succeeded. Watching is separate: the
 * monitor turns netlink events into signals that carry only a description, so a receiver that
 * wants the new routes has to read them again.
 */
#include "LinuxRoutes.h"

#include "LinuxIp.h"
#include "LinuxTool.h"
#include "NetlinkMonitor.h"

#include <QDebug>
#include <QHostAddress>

namespace platform {

namespace {

using linuxnet::NetlinkEvent;
using linuxnet::NetlinkMonitor;

bool isIpv4Address(const QString& text) {
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

bool runIpRoute(const QStringList& arguments) {
    const linuxnet::ToolRun run =
        linuxnet::runTool(QStringLiteral("ip"),
                          QStringList{QStringLiteral("-4"), QStringLiteral("route")} + arguments,
                          linuxnet::kChangeTimeoutMs);
    if (!run.succeeded()) {
        qWarning().noquote() << "ip route" << arguments.join(QLatin1Char(' '))
                             << "failed:" << QString::fromUtf8(run.errors).trimmed();
    }
    return run.succeeded();
}

class LinuxRouteMonitor : public RouteMonitor {
public:
    LinuxRouteMonitor()
        : netlink_(NetlinkMonitor::kRoutes) {
        connect(&netlink_, &NetlinkMonitor::changed, this,
                [this](const QList<NetlinkEvent>& events) {
                    for (const NetlinkEvent& event : events) {
                        // A Lost event counts as a change whatever its route fields hold. A batch
                        // with two matching events emits twice.
                        if (event.kind == NetlinkEvent::Lost ||
                            (event.kind == NetlinkEvent::Route && event.isDefaultRoute)) {
                            emit defaultRouteChanged(event.describe());
                        }
                    }
                });
    }

    // Fills what on failure too, so it must not be null; the port id is read only after the start
    // attempt.
    bool start(QString* what) override {
        const bool started = netlink_.start();
        *what = QStringLiteral("netlink %1").arg(netlink_.portId());
        return started;
    }
    void stop() override { netlink_.stop(); }

private:
    NetlinkMonitor netlink_;
};

} // namespace

bool LinuxRoutes::defaultRoutes(QList<DefaultRoute>* routes) {
    // Cleared before reading, so a failed read leaves an empty list. Only the return value tells
    // that from a table without default routes.
    routes->clear();
    QList<linuxnet::IpRoute> all;
    if (!linuxnet::readRoutes(&all)) {
        return false;
    }
    for (const linuxnet::IpRoute& route : linuxnet::defaultRoutesOf(all)) {
        routes->append(DefaultRoute{route.gateway, route.dev, route.metric});
    }
    return true;
}

bool LinuxRoutes::deleteDefaultRoute(const DefaultRoute& route) {
    QStringList arguments{QStringLiteral("del"), QStringLiteral("default")};
    if (isIpv4Address(route.gateway)) {
        arguments << QStringLiteral("via") << route.gateway;
    }
    if (!route.interfaceName.isEmpty()) {
        // The name becomes an argument of ip, so one that fails the check ends the call before
        // anything runs.
        if (!linuxnet::isInterfaceName(route.interfaceName)) {
            qWarning().noquote() << "ip route del default refused: not an interface name:"
                                 << route.interfaceName;
            return false;
        }
        arguments << QStringLiteral("dev") << route.interfaceName;
    }
    if (route.metric > 0) {
        arguments << QStringLiteral("metric") << QString::number(route.metric);
    }
    return runIpRoute(arguments);
}

bool LinuxRoutes::addDefaultRoute(const QString& gateway) {
    if (!isIpv4Address(gateway)) {
        return false;
    }
    // With replace, a matching default route that already exists is overwritten, where add would
    // fail.
    return runIpRoute(
        {QStringLiteral("replace"), QStringLiteral("default"), QStringLiteral("via"), gateway});
}

std::unique_ptr<RouteMonitor> LinuxRoutes::createMonitor() {
    return std::make_unique<LinuxRouteMonitor>();
}

} // namespace platform
