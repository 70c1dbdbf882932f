/*
 * Reads the machine's interfaces and routes, caches them, and derives the primary connection and
 * its configuration method. readRoutes and readInterfaces each keep their last good answer with
 * the generation it was read at. networkGeneration takes in pending kernel notices first, and a
 * moved count makes the kept answer stale. choosePrimary and configMethodOf work purely on the
 * lists passed to them. The counter and the caches are statics without a lock, so the calls belong
 * on one thread.
 */
#include "LinuxIp.h"

#include "LinuxTool.h"
#include "NetlinkMonitor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace platform::linuxnet {

namespace {

bool jsonArray(const QByteArray& json, QJsonArray* array) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return false;
    }
    *array = document.array();
    return true;
}

QStringList texts(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        if (item.isString()) {
            list.append(item.toString());
        }
    }
    return list;
}

// The pointer leads into the caller's list and holds only while that list lives unchanged.
const IpInterface* interfaceNamed(const QList<IpInterface>& interfaces, const QString& name) {
    for (const IpInterface& interface : interfaces) {
        if (interface.name == name) {
            return &interface;
        }
    }
    return nullptr;
}

quint64& changeCount() {
    static quint64 count = 0;
    return count;
}

// The last answer of a read and the count of notices it was made at.
template <typename T> struct Cached {
    QList<T> items;
    quint64 generation = 0;
    // Needed besides the generation, because 0 is also the real count before a first notice has
    // come.
    bool valid = false;

    bool reuse(QList<T>* out) const {
        if (!valid || networkGeneration() != generation) {
            return false;
        }
        *out = items;
        return true;
    }
    // The count passed in must be the one from before the read, not after it.
    void keep(const QList<T>& read, quint64 at) {
        items = read;
        generation = at;
        valid = true;
    }
};

} // namespace

bool IpInterface::isTunnel() const {
    return linkType == QLatin1String("none") || kind == QLatin1String("tun") ||
           kind == QLatin1String("tap") || kind == QLatin1String("wireguard");
}

bool parseIpInterfaces(const QByteArray& json, QList<IpInterface>* interfaces) {
    // Cleared before parsing, so that a failure does not leave entries of an earlier read behind.
    interfaces->clear();
    QJsonArray array;
    if (!jsonArray(json, &array)) {
        return false;
    }
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        IpInterface interface;
        interface.index = object.value(QLatin1String("ifindex")).toInt();
        interface.name = object.value(QLatin1String("ifname")).toString();
        interface.flags = texts(object.value(QLatin1String("flags")));
        interface.linkType = object.value(QLatin1String("link_type")).toString();
        interface.kind = object.value(QLatin1String("linkinfo"))
                             .toObject()
                             .value(QLatin1String("info_kind"))
                             .toString();
        for (const QJsonValue& entry : object.value(QLatin1String("addr_info")).toArray()) {
            const QJsonObject address = entry.toObject();
            if (address.value(QLatin1String("family")).toString() != QLatin1String("inet")) {
                continue;
            }
            IpAddress ipv4;
            ipv4.local = address.value(QLatin1String("local")).toString();
            ipv4.prefixLength = address.value(QLatin1String("prefixlen")).toInt();
            // A missing "dynamic" key reads as false, which makes the address count as fixed.
            ipv4.dynamic = address.value(QLatin1String("dynamic")).toBool();
            if (!ipv4.local.isEmpty()) {
                interface.ipv4.append(ipv4);
            }
        }
        // An object without a name, such as an empty one in the array, is dropped here, so lookups
        // by an empty name find nothing.
        if (!interface.name.isEmpty()) {
            interfaces->append(interface);
        }
    }
    return true;
}

QList<IpRoute> defaultRoutesOf(const QList<IpRoute>& routes) {
    QList<IpRoute> defaults;
    for (const IpRoute& route : routes) {
        if (route.dst == QLatin1String("default") && route.type == QLatin1String("unicast") &&
            !route.linkDown) {
            defaults.append(route);
        }
    }
    // A stable sort keeps the given order among equal metrics: 100, 0, 100 becomes 0 followed by
    // the two 100s as they came.
    std::stable_sort(defaults.begin(), defaults.end(),
                     [](const IpRoute& a, const IpRoute& b) { return a.metric < b.metric; });
    return defaults;
}

NetlinkMonitor* networkChanges() {
    // Made once and never deleted, so the pointer stays good for the rest of the process.
    static NetlinkMonitor* monitor = [] {
        auto* made = new NetlinkMonitor(NetlinkMonitor::kLinks | NetlinkMonitor::kAddresses |
                                        NetlinkMonitor::kRoutes);
        QObject::connect(made, &NetlinkMonitor::changed, [] { ++changeCount(); });
        made->start();
        return made;
    }();
    return monitor;
}

quint64 networkGeneration() {
    NetlinkMonitor* monitor = networkChanges();
    if (!monitor->isRunning()) {
        // Without notices a change could go unseen, so the count moves by itself: an answer kept
        // at 1 meets 2 on the next call and is read again.
        return ++changeCount();
    }
    // Notices may still wait in the socket because the event loop has not run; reading them now
    // lets a change made just before this call count.
    monitor->readPending();
    return changeCount();
}

bool readRoutes(QList<IpRoute>* routes) {
    static Cached<IpRoute> cache;
    if (cache.reuse(routes)) {
        return true;
    }
    // Taken before the dump, so a change that arrives during it moves the count past this value
    // and the answer is not reused.
    const quint64 generation = networkGeneration();
    if (!dumpRoutes(routes, kReadTimeoutMs)) {
        return false;
    }
    cache.keep(*routes, generation);
    return true;
}

bool readInterfaces(QList<IpInterface>* interfaces) {
    static Cached<IpInterface> cache;
    if (cache.reuse(interfaces)) {
        return true;
    }
    // The count comes before the tool runs, for the same reason as in readRoutes.
    const quint64 generation = networkGeneration();
    const ToolRun run =
        runTool(QStringLiteral("ip"),
                {QStringLiteral("-json"), QStringLiteral("-details"), QStringLiteral("-4"),
                 QStringLiteral("addr"), QStringLiteral("show")},
                kReadTimeoutMs);
    if (!run.succeeded() || !parseIpInterfaces(run.output, interfaces)) {
        return false;
    }
    cache.keep(*interfaces, generation);
    return true;
}

Primary choosePrimary(const QList<IpRoute>& routes, const QList<IpInterface>& interfaces,
                      const Primary& remembered) {
    // The routes come lowest metric first. With tun0 at 50 and eth0 at 100, tun0 is passed over as
    // a tunnel and eth0 with its gateway is chosen.
    for (const IpRoute& route : defaultRoutesOf(routes)) {
        const IpInterface* interface = interfaceNamed(interfaces, route.dev);
        if (interface && interface->isUp() && !interface->isTunnel() && !interface->isLoopback()) {
            return Primary{route.dev, route.gateway};
        }
    }
    // With nothing remembered the name is empty, no interface matches, and the result is an empty
    // Primary.
    const IpInterface* interface = interfaceNamed(interfaces, remembered.interfaceName);
    if (interface && interface->isUp() && !interface->ipv4.isEmpty()) {
        return remembered;
    }
    return Primary{};
}

QString configMethodOf(const QString& interfaceName, const QList<IpRoute>& routes,
                       const QList<IpInterface>& interfaces) {
    const IpInterface* interface = interfaceNamed(interfaces, interfaceName);
    if (!interface || interface->ipv4.isEmpty()) {
        return QString();
    }
    // One leased address is enough for DHCP, even beside fixed ones; otherwise a default route
    // through this interface that a DHCP client installed decides it.
    bool dhcp = std::any_of(interface->ipv4.begin(), interface->ipv4.end(),
                            [](const IpAddress& a) { return a.dynamic; });
    for (const IpRoute& route : defaultRoutesOf(routes)) {
        dhcp = dhcp || (route.dev == interfaceName && route.protocol == QLatin1String("dhcp"));
    }
    return dhcp ? QStringLiteral("DHCP") : QStringLiteral("Manual");
}

} // namespace platform::linuxnet
