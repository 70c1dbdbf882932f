// The readers of what Linux tells about its network: "ip -json" outputs
// recorded on Debian 12 (iproute2 6.1), iw outputs, resolver files, DHCP
// client traces and routing-socket datagrams.
#include "DhcpClients.h"
#include "IwOutput.h"
#include "LinuxIp.h"
#include "NetlinkMonitor.h"
#include "ResolvConf.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

using namespace platform::linuxnet;

Q_DECLARE_METATYPE(QList<platform::linuxnet::IpRoute>)

namespace {

IpRoute route(const QString& dst, const QString& gateway, const QString& dev, qint64 metric = 0,
              const QString& protocol = QString(), bool linkDown = false) {
    IpRoute made;
    made.type = QStringLiteral("unicast");
    made.dst = dst;
    made.gateway = gateway;
    made.dev = dev;
    made.metric = metric;
    made.protocol = protocol;
    made.linkDown = linkDown;
    return made;
}

IpRoute typed(const QString& type, const QString& dst) {
    IpRoute made = route(dst, QString(), QString());
    made.type = type;
    return made;
}

// A veth with two defaults (metrics 0 and 600), a tun with a half-default, an
// unreachable route.
const QList<IpRoute> kRoutes = {
    route("0.0.0.0/1", "10.8.40.1", "tun7", 0, QString(), true),
    route("default", "10.99.0.3", "zmr0", 600),
    route("default", "10.99.0.1", "zmr0"),
    route("10.8.40.0/24", QString(), "tun7", 0, "kernel", true),
    route("10.99.0.0/24", QString(), "zmr0", 0, "kernel"),
    typed("unreachable", "192.0.2.0/24"),
};

// While a VPN is up: its default through the tun, the server's host route
// through the router; a DHCP default of a Wi-Fi with a higher metric.
const QList<IpRoute> kVpnRoutes = {
    route("default", "10.8.40.1", "tun0"),
    route("default", "192.168.1.1", "wlp2s0", 600, "dhcp", true),
    route("203.0.113.7", "10.99.0.1", "zmr0"),
};

const QByteArray kInterfaces =
    R"([{"ifindex":1,"ifname":"lo","flags":["LOOPBACK","UP","LOWER_UP"],"mtu":65536,"operstate":"UNKNOWN","link_type":"loopback","addr_info":[{"family":"inet","local":"127.0.0.1","prefixlen":8,"scope":"host","label":"lo","valid_life_time":4294967295,"preferred_life_time":4294967295}]},)"
    R"({"ifindex":3,"link":"zmr1","ifname":"zmr0","flags":["BROADCAST","MULTICAST","UP","LOWER_UP"],"mtu":1500,"operstate":"UP","link_type":"ether","linkinfo":{"info_kind":"veth"},"addr_info":[{"family":"inet","local":"10.99.0.2","prefixlen":24,"scope":"global","label":"zmr0","valid_life_time":4294967295,"preferred_life_time":4294967295}]},)"
    R"({"ifindex":4,"ifname":"tun0","flags":["POINTOPOINT","MULTICAST","NOARP","UP","LOWER_UP"],"mtu":1500,"operstate":"UNKNOWN","link_type":"none","linkinfo":{"info_kind":"tun","info_data":{"type":"tun","pi":false}},"addr_info":[{"family":"inet","local":"10.8.40.2","prefixlen":24,"scope":"global","label":"tun0","valid_life_time":4294967295,"preferred_life_time":4294967295}]},)"
    R"({"ifindex":5,"ifname":"wlp2s0","flags":["NO-CARRIER","BROADCAST","MULTICAST","UP"],"mtu":1500,"operstate":"DOWN","link_type":"ether","addr_info":[{"family":"inet","local":"192.168.1.23","prefixlen":24,"scope":"global","dynamic":true,"label":"wlp2s0","valid_life_time":86000,"preferred_life_time":86000}]},)"
    R"({"ifindex":6,"ifname":"enp0s31f6","flags":["NO-CARRIER","BROADCAST","MULTICAST"],"mtu":1500,"operstate":"DOWN","link_type":"ether","addr_info":[]}])";

const QByteArray kIwLink = "Connected to 00:11:22:AA:bb:cc (on wlp2s0)\n"
                           "\tSSID: Caf\\xc3\\xa9 \\x22Home\\x22\n"
                           "\tfreq: 5180\n"
                           "\tRX: 1203382 bytes (4313 packets)\n"
                           "\tTX: 112001 bytes (702 packets)\n"
                           "\tsignal: -47 dBm\n"
                           "\trx bitrate: 585.0 MBit/s 80MHz HE-MCS 5 HE-NSS 2 HE-GI 0 HE-DCM 0\n"
                           "\ttx bitrate: 864.8 MBit/s VHT-MCS 9 80MHz short GI VHT-NSS 2\n"
                           "\n"
                           "\tbss flags:\tshort-slot-time\n"
                           "\tdtim period:\t3\n"
                           "\tbeacon int:\t100\n";

QByteArray bss(const QByteArray& bssid, bool associated, const QByteArray& capability,
               const QByteArray& security) {
    return "BSS " + bssid + "(on wlp2s0)" + (associated ? " -- associated" : "") +
           "\n\tlast seen: 1510.672s [boottime]\n\tTSF: 9079836436 usec (0d, 02:31:19)\n"
           "\tfreq: 5180\n\tbeacon interval: 100 TUs\n\tcapability: " +
           capability +
           "\n\tsignal: -47.00 dBm\n\tlast seen: 10 ms ago\n\tSSID: net\n"
           "\tSupported rates: 6.0* 9.0 12.0* 18.0 24.0* 36.0 48.0 54.0 \n" +
           security + "\tWMM:\t * Parameter version 1\n\t\t * BE: CW 15-1023, AIFSN 3\n";
}

const QByteArray kRsnPsk = "\tRSN:\t * Version: 1\n\t\t * Group cipher: CCMP\n"
                           "\t\t * Pairwise ciphers: CCMP\n\t\t * Authentication suites: PSK\n"
                           "\t\t * Capabilities: 16-PTKSA-RC 1-GTKSA-RC (0x000c)\n";
const QByteArray kRsnSae = "\tRSN:\t * Version: 1\n\t\t * Group cipher: CCMP\n"
                           "\t\t * Pairwise ciphers: CCMP\n\t\t * Authentication suites: SAE\n"
                           "\t\t * Capabilities: 1-PTKSA-RC 1-GTKSA-RC MFP-required (0x00cc)\n";
const QByteArray kRsn8021x = "\tRSN:\t * Version: 1\n\t\t * Group cipher: CCMP\n"
                             "\t\t * Pairwise ciphers: CCMP\n"
                             "\t\t * Authentication suites: IEEE 802.1X\n";
const QByteArray kWpaPsk = "\tWPA:\t * Version: 1\n\t\t * Group cipher: TKIP\n"
                           "\t\t * Pairwise ciphers: TKIP\n\t\t * Authentication suites: PSK\n";

// A routing-socket message: header, body, attributes.
class Message {
public:
    Message(quint16 type, const void* body, int size)
        : type_(type) {
        bytes_.append(static_cast<const char*>(body), size);
        pad();
    }
    Message& attribute(quint16 type, quint32 value) {
        struct rtattr attribute;
        attribute.rta_len = RTA_LENGTH(sizeof(value));
        attribute.rta_type = type;
        bytes_.append(reinterpret_cast<const char*>(&attribute), sizeof(attribute));
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof(value));
        pad();
        return *this;
    }
    QByteArray bytes() const {
        struct nlmsghdr header;
        std::memset(&header, 0, sizeof(header));
        header.nlmsg_len = NLMSG_HDRLEN + bytes_.size();
        header.nlmsg_type = type_;
        return QByteArray(reinterpret_cast<const char*>(&header), sizeof(header)) + bytes_;
    }

private:
    void pad() {
        while (bytes_.size() % 4) {
            bytes_.append('\0');
        }
    }
    quint16 type_;
    QByteArray bytes_;
};

QByteArray routeMessage(quint16 type, quint8 dstLength, quint8 table, const char* gateway,
                        quint8 routeType = RTN_UNICAST) {
    struct rtmsg route;
    std::memset(&route, 0, sizeof(route));
    route.rtm_family = AF_INET;
    route.rtm_dst_len = dstLength;
    route.rtm_table = table;
    route.rtm_type = routeType;
    Message message(type, &route, sizeof(route));
    if (gateway) {
        message.attribute(RTA_GATEWAY, inet_addr(gateway));
    }
    return message.attribute(RTA_OIF, 3).bytes();
}

QByteArray dumpedRoute(quint8 dstLength, const char* dst, const char* gateway, quint32 metric,
                       quint8 table = RT_TABLE_MAIN, quint8 protocol = RTPROT_BOOT,
                       quint32 flags = 0, quint8 family = AF_INET) {
    struct rtmsg route;
    std::memset(&route, 0, sizeof(route));
    route.rtm_family = family;
    route.rtm_dst_len = dstLength;
    route.rtm_table = table;
    route.rtm_protocol = protocol;
    route.rtm_type = RTN_UNICAST;
    route.rtm_flags = flags;
    Message message(RTM_NEWROUTE, &route, sizeof(route));
    if (dst) {
        message.attribute(RTA_DST, inet_addr(dst));
    }
    if (gateway) {
        message.attribute(RTA_GATEWAY, inet_addr(gateway));
    }
    if (metric) {
        message.attribute(RTA_PRIORITY, metric);
    }
    return message.attribute(RTA_TABLE, table).attribute(RTA_OIF, 3).bytes();
}

QByteArray doneMessage() {
    const int zero = 0;
    return Message(NLMSG_DONE, &zero, sizeof(zero)).bytes();
}

QByteArray linkMessage(quint16 type, int index) {
    struct ifinfomsg link;
    std::memset(&link, 0, sizeof(link));
    link.ifi_index = index;
    return Message(type, &link, sizeof(link)).bytes();
}

} // namespace

class TestLinuxOutputs : public QObject {
    Q_OBJECT
private slots:
    void defaultRoutes_data();
    void defaultRoutes();
    void primaryAndMethod_data();
    void primaryAndMethod();
    void iwLink_data();
    void iwLink();
    void iwSecurity_data();
    void iwSecurity();
    void resolvConf();
    void dnsManager_data();
    void dnsManager();
    void dhcpClients();
    void netlinkEvents_data();
    void netlinkEvents();
    void routeDump_data();
    void routeDump();
};

void TestLinuxOutputs::defaultRoutes_data() {
    QTest::addColumn<QList<IpRoute>>("routes");
    QTest::addColumn<QStringList>("defaults"); // "gateway dev metric", in use first
    QTest::newRow("two defaults, lower metric first")
        << kRoutes << QStringList{"10.99.0.1 zmr0 0", "10.99.0.3 zmr0 600"};
    QTest::newRow("vpn up; a default without carrier is none")
        << kVpnRoutes << QStringList{"10.8.40.1 tun0 0"};
    QTest::newRow("no default") << QList<IpRoute>{route("10.99.0.0/24", "", "zmr0", 0, "kernel")}
                                << QStringList{};
    QTest::newRow("device default without gateway")
        << QList<IpRoute>{route("default", "", "wg0")} << QStringList{" wg0 0"};
    QTest::newRow("blackhole default is no route")
        << QList<IpRoute>{typed("blackhole", "default")} << QStringList{};
    QTest::newRow("empty table") << QList<IpRoute>{} << QStringList{};
}

void TestLinuxOutputs::defaultRoutes() {
    QFETCH(QList<IpRoute>, routes);
    QFETCH(QStringList, defaults);
    QStringList found;
    for (const IpRoute& route : defaultRoutesOf(routes)) {
        found << QStringLiteral("%1 %2 %3").arg(route.gateway, route.dev).arg(route.metric);
    }
    QCOMPARE(found, defaults);
}

void TestLinuxOutputs::primaryAndMethod_data() {
    QTest::addColumn<QList<IpRoute>>("routes");
    QTest::addColumn<QString>("remembered"); // "interface router"
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("method");
    QTest::newRow("default through the veth") << kRoutes << ""
                                              << "zmr0 10.99.0.1"
                                              << "Manual";
    QTest::newRow("vpn's default: the remembered one") << kVpnRoutes << "zmr0 10.99.0.1"
                                                       << "zmr0 10.99.0.1"
                                                       << "Manual";
    QTest::newRow("vpn's default, nothing remembered") << kVpnRoutes << ""
                                                       << " "
                                                       << "";
    QTest::newRow("no routes: the remembered one") << QList<IpRoute>{} << "zmr0 10.99.0.1"
                                                   << "zmr0 10.99.0.1"
                                                   << "Manual";
    QTest::newRow("remembered interface is down") << QList<IpRoute>{} << "enp0s31f6 10.0.0.1"
                                                  << " "
                                                  << "";
    QTest::newRow("dhcp address") << QList<IpRoute>{route("default", "192.168.1.1", "wlp2s0")} << ""
                                  << "wlp2s0 192.168.1.1"
                                  << "DHCP";
    QTest::newRow("dhcp route") << QList<IpRoute>{route("default", "10.99.0.1", "zmr0", 0, "dhcp")}
                                << ""
                                << "zmr0 10.99.0.1"
                                << "DHCP";
}

void TestLinuxOutputs::primaryAndMethod() {
    QFETCH(QList<IpRoute>, routes);
    QFETCH(QString, remembered);
    QFETCH(QString, primary);
    QFETCH(QString, method);
    QList<IpInterface> interfaces;
    QVERIFY(parseIpInterfaces(kInterfaces, &interfaces));
    QCOMPARE(interfaces.size(), 5);
    QVERIFY(interfaces.at(2).isTunnel());
    QVERIFY(!interfaces.at(1).isTunnel());
    const Primary before{remembered.section(' ', 0, 0), remembered.section(' ', 1, 1)};
    const Primary chosen = choosePrimary(routes, interfaces, before);
    QCOMPARE(chosen.interfaceName + ' ' + chosen.router, primary);
    QCOMPARE(configMethodOf(chosen.interfaceName, routes, interfaces), method);
}

void TestLinuxOutputs::iwLink_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("bssid");
    QTest::addColumn<QString>("ssid");
    QTest::newRow("connected, escaped name")
        << kIwLink << true << "00:11:22:aa:bb:cc" << QString::fromUtf8("Café \"Home\"");
    QTest::newRow("not connected") << QByteArray("Not connected.\n") << false << ""
                                   << "";
    QTest::newRow("empty") << QByteArray() << false << ""
                           << "";
    QTest::newRow("broken escape") << QByteArray("Connected to 00:11:22:33:44:55 (on w)\n"
                                                 "\tSSID: a\\xZZb\\x4\n")
                                   << true << "00:11:22:33:44:55"
                                   << "a\\xZZb\\x4";
}

void TestLinuxOutputs::iwLink() {
    QFETCH(QByteArray, output);
    const IwLink link = parseIwLink(output);
    QTEST(link.connected, "connected");
    QTEST(link.bssid, "bssid");
    QTEST(link.ssid, "ssid");
}

void TestLinuxOutputs::iwSecurity_data() {
    QTest::addColumn<QByteArray>("scan");
    QTest::addColumn<int>("security");
    QTest::addColumn<int>("networks");
    const QByteArray other = bss("66:77:88:99:aa:bb", false, "ESS (0x0401)", "");
    const QByteArray mine = "00:11:22:aa:bb:cc";
    QTest::newRow("open") << bss(mine, true, "ESS ShortSlotTime (0x0401)", "") + other << 0 << 2;
    QTest::newRow("wep") << other + bss(mine, true, "ESS Privacy (0x0411)", "") << 1 << 2;
    QTest::newRow("wpa personal") << bss(mine, true, "ESS Privacy (0x0411)", kWpaPsk) << 2 << 1;
    QTest::newRow("wpa/wpa2 mixed")
        << bss(mine, true, "ESS Privacy (0x0411)", kRsnPsk + kWpaPsk) << 3 << 1;
    QTest::newRow("wpa2 personal") << bss(mine, true, "ESS Privacy (0x0411)", kRsnPsk) << 4 << 1;
    QTest::newRow("wpa3 personal counts as wpa2")
        << bss(mine, true, "ESS Privacy (0x0411)", kRsnSae) << 4 << 1;
    QTest::newRow("wpa2 enterprise")
        << bss(mine, true, "ESS Privacy (0x0411)", kRsn8021x) << 9 << 1;
    QTest::newRow("upper-case bssid in the scan")
        << bss("00:11:22:AA:BB:CC", false, "ESS Privacy (0x0411)", kRsnPsk) << 4 << 1;
    QTest::newRow("network not in the scan") << other << -1 << 1;
    QTest::newRow("empty scan") << QByteArray() << -1 << 0;
}

void TestLinuxOutputs::iwSecurity() {
    QFETCH(QByteArray, scan);
    QTEST(iwSecurityOf(scan, "00:11:22:aa:bb:cc"), "security");
    QTEST(countIwScanNetworks(scan), "networks");
    QCOMPARE(iwSecurityOf(scan, QString()), -1);
}

void TestLinuxOutputs::resolvConf() {
    const ResolvConf conf =
        parseResolvConf("# Generated by NetworkManager\nsearch lan corp.example\n"
                        "nameserver 192.168.1.1\n; old\nnameserver  fd00::1 \n"
                        "options edns0 trust-ad\ndomain\nnameserver\n");
    QCOMPARE(conf.nameservers, QStringList({"192.168.1.1", "fd00::1"}));
    QCOMPARE(conf.search, QStringList({"lan", "corp.example"}));
    QCOMPARE(conf.options, QStringList{"options edns0 trust-ad"});
    QVERIFY(!resolvConfPointsAt(conf, "1.1.1.1", "openvpn"));

    const QByteArray written = renderResolvConf("1.1.1.1", "openvpn", conf.options, "note");
    QCOMPARE(written, QByteArray("# note\ndomain openvpn\nsearch openvpn\nnameserver 1.1.1.1\n"
                                 "options edns0 trust-ad\n"));
    QVERIFY(resolvConfPointsAt(parseResolvConf(written), "1.1.1.1", "openvpn"));
    QVERIFY(parseResolvConf(QByteArray("\0\xff\n\n", 4)).nameservers.isEmpty());
}

void TestLinuxOutputs::dnsManager_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("resolved");
    QTest::newRow("resolved's stub") << "/run/systemd/resolve/stub-resolv.conf" << true;
    QTest::newRow("resolved's upstream list") << "/run/systemd/resolve/resolv.conf" << true;
    QTest::newRow("NetworkManager's") << "/run/NetworkManager/resolv.conf" << false;
    QTest::newRow("a plain file") << "/etc/resolv.conf" << false;
    QTest::newRow("missing") << "" << false;
}

void TestLinuxOutputs::dnsManager() {
    QFETCH(QString, target);
    QFETCH(bool, resolved);
    QCOMPARE(dnsManagerFor(target) == DnsManager::Resolved, resolved);
}

void TestLinuxOutputs::dhcpClients() {
    QVERIFY(
        networkdManages("# This is private data.\nADMIN_STATE=configured\nOPER_STATE=routable\n"));
    QVERIFY(!networkdManages("ADMIN_STATE=unmanaged\nOPER_STATE=carrier\n"));
    QVERIFY(!networkdManages(""));
    QVERIFY(networkManagerManages("100 (connected)\n"));
    QVERIFY(networkManagerManages("30 (disconnected)"));
    QVERIFY(!networkManagerManages("10 (unmanaged)\n"));
    QVERIFY(!networkManagerManages("Error: Device 'zmr0' not found.\n"));

    const QStringList ifupdown{"/sbin/dhclient",
                               "-4",
                               "-v",
                               "-i",
                               "-pf",
                               "/run/dhclient.eth0.pid",
                               "-lf",
                               "/var/lib/dhcp/dhclient.eth0.leases",
                               "-I",
                               "-df",
                               "/var/lib/dhcp/dhclient6.eth0.leases",
                               "eth0"};
    const QStringList networkManagers{"/sbin/dhclient",
                                      "-d",
                                      "-q",
                                      "-sf",
                                      "/usr/lib/NetworkManager/nm-dhcp-helper",
                                      "-pf",
                                      "/run/NetworkManager/dhclient-eth1.pid",
                                      "eth1"};
    const QList<QStringList> running{{"/usr/sbin/sshd", "-D"}, {}, networkManagers, ifupdown};
    QCOMPARE(dhclientFor("eth0", running), ifupdown);
    QVERIFY(dhclientFor("eth1", running).isEmpty());
    QVERIFY(dhclientFor("eth2", running).isEmpty());
    QCOMPARE(dhclientRestartArguments("eth0", ifupdown),
             QStringList({"-nw", "-pf", "/run/dhclient.eth0.pid", "-lf",
                          "/var/lib/dhcp/dhclient.eth0.leases", "eth0"}));
    QCOMPARE(dhclientRestartArguments("eth0", {"dhclient", "eth0"}), QStringList({"-nw", "eth0"}));
}

void TestLinuxOutputs::netlinkEvents_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("new default") << routeMessage(RTM_NEWROUTE, 0, RT_TABLE_MAIN, "10.99.0.1")
                                 << QStringList{"RTM_NEWROUTE default via 10.99.0.1 dev #3"};
    QTest::newRow("deleted default and a link, one datagram")
        << routeMessage(RTM_DELROUTE, 0, RT_TABLE_MAIN, "10.8.0.1") + linkMessage(RTM_NEWLINK, 7)
        << QStringList{"RTM_DELROUTE default via 10.8.0.1 dev #3", "RTM_NEWLINK dev #7"};
    QTest::newRow("half default is another route")
        << routeMessage(RTM_NEWROUTE, 1, RT_TABLE_MAIN, "10.8.0.1")
        << QStringList{"RTM_NEWROUTE other via 10.8.0.1 dev #3"};
    QTest::newRow("default of another table")
        << routeMessage(RTM_NEWROUTE, 0, 200, "10.8.0.1")
        << QStringList{"RTM_NEWROUTE other via 10.8.0.1 dev #3"};
    QTest::newRow("unreachable default")
        << routeMessage(RTM_NEWROUTE, 0, RT_TABLE_MAIN, nullptr, RTN_UNREACHABLE)
        << QStringList{"RTM_NEWROUTE other dev #3"};
    QTest::newRow("cut short") << routeMessage(RTM_NEWROUTE, 0, RT_TABLE_MAIN, "10.0.0.1").left(20)
                               << QStringList{};
    QTest::newRow("length beyond the datagram")
        << QByteArray::fromHex("ff00000018000000000000000000000002000000") << QStringList{};
    QTest::newRow("attribute longer than its message")
        << QByteArray::fromHex("2000000018000000000000000000000002000000fe0000010000000010000500")
        << QStringList{"RTM_NEWROUTE default dev #0"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
}

void TestLinuxOutputs::netlinkEvents() {
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, events);
    QStringList found;
    for (const NetlinkEvent& event : parseNetlinkEvents(datagram)) {
        found << event.describe();
    }
    QCOMPARE(found, events);
}

void TestLinuxOutputs::routeDump_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QStringList>("routes"); // "type dst via gateway dev protocol metric"
    QTest::newRow("defaults and a prefix, then the end")
        << dumpedRoute(0, nullptr, "10.99.0.1", 0) +
               dumpedRoute(0, nullptr, "192.168.1.1", 600, RT_TABLE_MAIN, 16) +
               dumpedRoute(24, "10.99.0.0", nullptr, 0, RT_TABLE_MAIN, RTPROT_KERNEL) +
               doneMessage()
        << true
        << QStringList{"unicast default via 10.99.0.1 #3 boot 0",
                       "unicast default via 192.168.1.1 #3 dhcp 600",
                       "unicast 10.99.0.0/24 via  #3 kernel 0"};
    QTest::newRow("other tables and families are left out, the answer goes on")
        << dumpedRoute(0, nullptr, "10.0.0.1", 0, RT_TABLE_LOCAL) +
               dumpedRoute(0, nullptr, "10.0.0.1", 0, RT_TABLE_MAIN, RTPROT_BOOT, 0, AF_INET6)
        << false << QStringList{};
    QTest::newRow("no carrier") << dumpedRoute(0, nullptr, "10.8.0.1", 0, RT_TABLE_MAIN,
                                               RTPROT_BOOT, RTNH_F_LINKDOWN)
                                << false
                                << QStringList{"unicast default via 10.8.0.1 #3 boot 0 linkdown"};
    QTest::newRow("cut short ends the answer")
        << dumpedRoute(0, nullptr, "10.0.0.1", 0).left(30) << true << QStringList{};
    QTest::newRow("empty") << QByteArray() << false << QStringList{};
}

void TestLinuxOutputs::routeDump() {
    QFETCH(QByteArray, datagram);
    QList<IpRoute> routes;
    QTEST(parseRouteDump(datagram, &routes), "done");
    QStringList found;
    for (const IpRoute& route : routes) {
        found << QStringLiteral("%1 %2 via %3 %4 %5 %6%7")
                     .arg(route.type, route.dst, route.gateway, route.dev, route.protocol)
                     .arg(route.metric)
                     .arg(route.linkDown ? " linkdown" : "");
    }
    QTEST(found, "routes");
}

QTEST_GUILESS_MAIN(TestLinuxOutputs)
#include "tst_linux_outputs.moc"
