/*
 * Answers questions about the machine's network from the platform layer and carries out a few
 * repairs. The primary interface and service, DHCP, DNS and Wi-Fi power go through NetworkSetup,
 * the list of services comes from the SystemConfiguration store and preferences, and the Wi-Fi
 * name and security come from CoreWlan. The questions about security and connection type combine
 * these: first the primary interface, then its service in the list, then the Wi-Fi status if that
 * service is Wi-Fi.
 */
#include "NetworkCtl.h"

#include "CoreWlan.h"
#include "NetworkSettings.h"
#include "NetworkSetup.h"
#include "SystemConfiguration.h"

#include <QDebug>
#include <QHostAddress>

namespace NetworkCtl {

namespace {

// How many times isConnectionSecured asks again for the primary interface.
constexpr int kPrimaryInterfaceRetries = 5;

// The search domain that the DNS repair sets beside the resolver.
const char kDnsDomain[] = "openvpn";

platform::NetworkSetup* setup() {
    return platform::NetworkSetup::instance();
}

// The first service (without scanning) on the interface, if any.
bool connectionOn(const QString& interfaceName, NetworkConnection* found) {
    // Passing true skips the Wi-Fi scan, which the callers don't need: they look just at the type
    // of the service found. They also rule out an empty interface name first, since that would
    // match a service without one.
    for (const NetworkConnection& c : getNetworkConnections(true)) {
        if (c.bsdName == interfaceName) {
            *found = c;
            return true;
        }
    }
    return false;
}

// Takes ownership of the target, so it lives just for this one query. A target that could not be
// made gives false, like flags that could not be read.
bool reachabilityFlags(std::unique_ptr<platform::ReachabilityTarget> target, quint32* flags) {
    return target && target->getFlags(flags);
}

} // namespace

// Several platform values share one result, for example 2, 3, 7 and 8 all give SecurityWPA. A
// value not listed, such as 5 or 10, gives SecurityUnknown, which isConnectionSecured does not
// count as secured.
WirelessSecurity wirelessSecurityFromCoreWlan(qint64 value) {
    switch (value) {
    case 0:
        return SecurityNone;
    case 1:
    case 6:
        return SecurityWEP;
    case 2:
    case 3:
    case 7:
    case 8:
        return SecurityWPA;
    case 4:
    case 9:
        return SecurityWPA2;
    default:
        return SecurityUnknown;
    }
}

QString getDefaultNetworkInterface() {
    const QString value = setup()->primaryInterface();
    if (value.isEmpty()) {
        qDebug() << "NetworkCtl: PrimaryInterface not found";
    } else {
        qDebug() << "NetworkCtl: PrimaryInterface:" << value;
    }
    return value;
}

QString getPrimaryService() {
    const QString value = setup()->primaryService();
    if (value.isEmpty()) {
        qDebug() << "NetworkCtl: PrimaryService is not found";
    } else {
        qDebug() << "NetworkCtl: PrimaryService:" << value;
    }
    return value;
}

// The method belongs to a service, so the primary service is looked up first. An empty result
// means either that there is no primary service or that it has no method; the log tells the two
// apart.
QString getTcpIpConfigMethod() {
    const QString service = getPrimaryService();
    if (service.isEmpty()) {
        return QString();
    }
    const QString value = setup()->configMethod(service);
    if (value.isEmpty()) {
        qDebug() << "ConfigMethod is not found";
    } else {
        qDebug() << "ConfigMethod:" << value;
    }
    return value;
}

QString getStaticRouter() {
    const QString service = getPrimaryService();
    if (service.isEmpty()) {
        return QString();
    }
    const QString value = setup()->router(service);
    if (value.isEmpty()) {
        qDebug() << "Router is not found";
    } else {
        qDebug() << "static router:" << value;
    }
    return value;
}

void renewDHCP(const QString& interfaceName) {
    qDebug() << "renew DHCP...";
    // The platform call returns text rather than a status: empty output is taken as success, and
    // anything else goes to the log. The caller learns nothing of the outcome.
    const QString output = setup()->renewDhcp(interfaceName);
    if (output.isEmpty()) {
        qDebug() << "ok";
    } else {
        qDebug() << output;
    }
}

void recoverDNS() {
    qDebug() << "NetworkCtl: recover DNS...";
    setup()->setPrimaryDns(NetworkSettings::publicDnsResolver(), QLatin1String(kDnsDomain));
}

// Builds one entry for each configured service, in the order of the preferences. The preferences
// tell which services exist, and the store tells their present state. With noScan true, an
// unlinked Wi-Fi is reported without networks, because no scan has looked for them.
QList<NetworkConnection> getNetworkConnections(bool noScan) {
    auto* configuration = platform::SystemConfiguration::instance();
    const auto store = configuration->createDynamicStore(QStringLiteral("ZMR"));
    const auto preferences =
        configuration->createPreferences(QStringLiteral("SystemConfiguration"));
    // Without both sources no entry can be filled in. The empty list then reads as "no
    // connections": physicalStateOf turns it into NoInternetConnection, and connectionOn finds
    // nothing.
    if (!store || !preferences) {
        qCritical() << "ERROR NetworkCtl: Failed to get connections";
        return {};
    }
    QList<NetworkConnection> connections;
    for (const platform::NetworkService& service : preferences->copyAllServices()) {
        NetworkConnection c;
        c.name = service.name;
        if (service.interfaceType.compare(QLatin1String(platform::kInterfaceTypeIEEE80211),
                                          Qt::CaseInsensitive) == 0) {
            c.type = NetworkConnection::WiFi;
        } else if (service.interfaceType.compare(QLatin1String(platform::kInterfaceTypePPP),
                                                 Qt::CaseInsensitive) == 0) {
            c.type = NetworkConnection::PPP;
        }
        c.enabled = service.enabled;
        if (!service.bsdName.isEmpty()) {
            c.bsdName = service.bsdName;
            // A missing key or value becomes false here, so an interface that the store does not
            // know counts as having no link.
            c.linkActive =
                store->copyValue(QStringLiteral("State:/Network/Interface/%1/Link").arg(c.bsdName))
                    .value(QStringLiteral("Active"))
                    .toBool();
            // Power and scanning matter just for Wi-Fi. Other kinds are set to powered, so that
            // their link and address alone decide in later checks.
            if (c.type != NetworkConnection::WiFi) {
                c.powered = true;
                c.networksAvailable = true;
            } else {
                c.powered =
                    store
                        ->copyValue(
                            QStringLiteral("Setup:/Network/Interface/%1/AirPort").arg(c.bsdName))
                        .value(QStringLiteral("PowerEnabled"))
                        .toBool();
                c.networksAvailable = c.linkActive;
                // The scan is the last resort: an active link already proves that a network is
                // there, and a radio without power cannot find one.
                if (!c.networksAvailable && c.powered && !noScan) {
                    c.networksAvailable = setup()->wifiNetworksAvailable(c.bsdName);
                }
            }
        } else if (c.type == NetworkConnection::PPP) {
            c.powered = true;
            c.linkActive = true;
            c.networksAvailable = true;
        }
        // The address is looked up by service ID, not by interface name, so it also works for the
        // nameless PPP service. Services without power or link skip the look-up and keep
        // hasIpv4Address false.
        if (c.powered && c.linkActive) {
            const QVariant addresses =
                store
                    ->copyValue(
                        QStringLiteral("State:/Network/Service/%1/IPv4").arg(service.serviceID))
                    .value(QStringLiteral("Addresses"));
            c.hasIpv4Address = addresses.type() == QVariant::List && !addresses.toList().isEmpty();
        }
        connections.append(c);
    }
    return connections;
}

// Asks about the link-local network, so it tells whether a local connection is up, not whether the
// internet can be reached. Flags of 0 mean unreachable, and kConnectionRequired means that a
// connection would have to be made first; both give false.
bool isConnectionEnabled() {
    quint32 flags = 0;
    const bool ok =
        reachabilityFlags(platform::SystemConfiguration::instance()->createReachabilityWithAddress(
                              QHostAddress(QStringLiteral("169.254.0.0")), 0),
                          &flags);
    return ok && flags != 0 && !(flags & platform::ReachabilityTarget::kConnectionRequired);
}

bool isInternetConnectionExisted() {
    quint32 flags = 0;
    const bool ok =
        reachabilityFlags(platform::SystemConfiguration::instance()->createReachabilityWithName(
                              NetworkSettings::internetProbeHost()),
                          &flags);
    // The comparison is exact on purpose of the rule: kReachable together with kConnectionRequired
    // gives false. Reachability::judge applies the same test in its Internet mode.
    return ok && flags == platform::ReachabilityTarget::kReachable;
}

bool isConnectionSecured() {
    QString interfaceName = getDefaultNetworkInterface();
    // The primary interface can be missing for a moment while the network changes. With the first
    // look-up this makes at most 6 attempts, one right after the other with no pause.
    for (int i = 0; interfaceName.isEmpty() && i < kPrimaryInterfaceRetries; ++i) {
        qDebug() << "NetworkCtl: isConnectionSecured() - check for primary interface again";
        interfaceName = getDefaultNetworkInterface();
    }
    if (interfaceName.isEmpty()) {
        return false;
    }
    NetworkConnection connection;
    if (!connectionOn(interfaceName, &connection)) {
        return false;
    }
    // Anything but Wi-Fi, PPP included, counts as secured; just Wi-Fi depends on its encryption.
    if (connection.type != NetworkConnection::WiFi) {
        return true;
    }
    QString ssid;
    WirelessSecurity security = SecurityUnknown;
    getWifiStatus(ssid, security);
    return security == SecurityWPA || security == SecurityWPA2;
}

// Without a Wi-Fi interface the name is empty and the value 0 stands in for the security, so the
// caller gets SecurityNone and not SecurityUnknown.
void getWifiStatus(QString& ssid, WirelessSecurity& security) {
    const auto interface = platform::CoreWlan::instance()->defaultInterface();
    ssid = interface ? interface->ssid() : QString();
    security = wirelessSecurityFromCoreWlan(interface ? interface->security() : 0);
}

// Follows the same steps as isConnectionSecured but asks for the primary interface once, without
// retries.
QString typeOfNetworkConnectionReadable() {
    const QString interfaceName = getDefaultNetworkInterface();
    if (interfaceName.isEmpty()) {
        return QStringLiteral("No connection");
    }
    NetworkConnection connection;
    if (!connectionOn(interfaceName, &connection)) {
        return QStringLiteral("Unknown connection type");
    }
    if (connection.type == NetworkConnection::PPP) {
        return QStringLiteral("PPP connection");
    }
    if (connection.type != NetworkConnection::WiFi) {
        return QStringLiteral("Wired connection");
    }
    QString ssid;
    WirelessSecurity security = SecurityUnknown;
    getWifiStatus(ssid, security);
    switch (security) {
    case SecurityWPA2:
        return QStringLiteral("WPA/2 wifi encryption");
    case SecurityWPA:
        return QStringLiteral("WPA wifi encryption");
    case SecurityWEP:
        return QStringLiteral("WEP wifi encryption");
    default:
        return QStringLiteral("Unencrypted wireless");
    }
}

bool checkWiFiAdapter(bool& on) {
    on = setup()->isWifiPowerOn();
    return true;
}

QString turnon_wifi() {
    return setup()->turnWifiOn();
}

} // namespace NetworkCtl
