#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The machine's interfaces and routes as "ip -json" tells them, read by plain
// functions.
namespace platform::linuxnet {

struct IpRoute {
    QString type; // "unicast" unless the route says otherwise
    QString dst;  // "default" or a prefix
    QString gateway;
    QString dev;
    QString protocol;
    qint64 metric = 0;
    bool linkDown = false; // its interface has no carrier
};

struct IpAddress {
    QString local;
    int prefixLength = 0;
    bool dynamic = false; // has a lease lifetime, as DHCP clients set
};

struct IpInterface {
    int index = 0;
    QString name;
    QStringList flags;
    QString linkType; // "ether", "none", "loopback", "ppp" ...
    QString kind;     // "veth", "tun", "wireguard" ... empty for hardware
    QList<IpAddress> ipv4;

    bool isUp() const { return flags.contains(QLatin1String("UP")); }
    bool isLoopback() const { return flags.contains(QLatin1String("LOOPBACK")); }
    // A VPN's own device: never the primary connection.
    bool isTunnel() const;
};

// False (and nothing) when the text is no JSON array.
bool parseIpInterfaces(const QByteArray& json, QList<IpInterface>* interfaces);

// The unicast default routes that have a carrier, the one in use (lowest
// metric) first.
QList<IpRoute> defaultRoutesOf(const QList<IpRoute>& routes);

// The main table's routes, asked from the kernel's routing socket, and
// "ip -json -details -4 addr show". An answer serves again until the kernel tells of a change of
// links, addresses or routes (its notices are read before the answer is reused).
bool readRoutes(QList<IpRoute>* routes);
bool readInterfaces(QList<IpInterface>* interfaces);

class NetlinkMonitor;
// The kernel's notices of link, address and route changes on the calling
// (main) thread, made on the first use.
NetlinkMonitor* networkChanges();
// How many batches of notices have come; reads the pending ones first.
// Moves on every call when the notices cannot be had.
quint64 networkGeneration();

// The primary connection: the interface of the default route in use and its
// router.
struct Primary {
    QString interfaceName;
    QString router;
};

// The interface and router of the first default route through an interface
// that is up and no tunnel; else the one remembered from earlier, while its
// interface is up with an address (a VPN that replaced the default route, or
// a routing table left without one); else none.
Primary choosePrimary(const QList<IpRoute>& routes, const QList<IpInterface>& interfaces,
                      const Primary& remembered);

// "DHCP" when the interface's address or default route came from a DHCP
// client, "Manual" when it has a fixed address, empty without an address.
QString configMethodOf(const QString& interfaceName, const QList<IpRoute>& routes,
                       const QList<IpInterface>& interfaces);

} // namespace platform::linuxnet
