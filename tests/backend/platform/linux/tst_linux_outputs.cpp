// The readers of what Linux tells about its network: "ip -json" outputs
// recorded on Debian 12 (iproute2 6.1), iw outputs, resolver files, DHCP
// client traces and routing-socket datagrams.
#include "DhcpClients.h"
#include "IwOutput.h"
#include "LinuxIp.h"
#include "LinuxTool.h"
#include "NetlinkMonitor.h"
#include "ProcessIdentity.h"
#include "ResolvConf.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

using namespace platform::linuxnet;

// Feeds recorded command output, hand-built bytes and plain argument lists to the readers and
// decision functions of platform::linuxnet and compares what comes back. Qt Test calls a slot
// ending in _data first, then runs the slot of the same name once per row, so the two share column
// names and types but no other state. The helpers at the top build routes, scan blocks and
// routing-socket messages, so that a row names just what matters to it. This declaration lets a
// list of routes be stored in a test column and fetched again.
Q_DECLARE_METATYPE(QList<platform::linuxnet::IpRoute>)

namespace {

// Makes a unicast route. The defaults stand for what a plain static route has: metric 0, no
// protocol and a link with carrier.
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

// Builds on route() and then replaces the type, leaving gateway and device empty, since such
// routes lead nowhere.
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

// One JSON array, split over adjacent literals that the compiler joins. The order counts, because
// primaryAndMethod checks entries 1 (zmr0) and 2 (tun0) by index. Rows also lean on details: the
// address of wlp2s0 is "dynamic", that of zmr0 is not, and enp0s31f6 lacks the UP flag.
const QByteArray kInterfaces =
    R"([{"ifindex":1,"ifname":"lo","flags":["LOOPBACK","UP","LOWER_UP"],"mtu":65536,"operstate":"UNKNOWN","link_type":"loopback","addr_info":[{"family":"inet","local":"127.0.0.1","prefixlen":8,"scope":"host","label":"lo","valid_life_time":4294967295,"preferred_life_time":4294967295}]},)"
    R"({"ifindex":3,"link":"zmr1","ifname":"zmr0","flags":["BROADCAST","MULTICAST","UP","LOWER_UP"],"mtu":1500,"operstate":"UP","link_type":"ether","linkinfo":{"info_kind":"veth"},"addr_info":[{"family":"inet","local":"10.99.0.2","prefixlen":24,"scope":"global","label":"zmr0","valid_life_time":4294967295,"preferred_life_time":4294967295}]},)"
    R"({"ifindex":4,"ifname":"tun0","flags":["POINTOPOINT","MULTICAST","NOARP","UP","LOWER_UP"],"mtu":1500,"operstate":"UNKNOWN","link_type":"none","linkinfo":{"info_kind":"tun","info_data":{"type":"tun","pi":false}},"addr_info":[{"family":"inet","local":"10.8.40.2","prefixlen":24,"scope":"global","label":"tun0","valid_life_time":4294967295,"preferred_life_time":4294967295}]},)"
    R"({"ifindex":5,"ifname":"wlp2s0","flags":["NO-CARRIER","BROADCAST","MULTICAST","UP"],"mtu":1500,"operstate":"DOWN","link_type":"ether","addr_info":[{"family":"inet","local":"192.168.1.23","prefixlen":24,"scope":"global","dynamic":true,"label":"wlp2s0","valid_life_time":86000,"preferred_life_time":86000}]},)"
    R"({"ifindex":6,"ifname":"enp0s31f6","flags":["NO-CARRIER","BROADCAST","MULTICAST"],"mtu":1500,"operstate":"DOWN","link_type":"ether","addr_info":[]}])";

// The doubled backslashes leave real escapes in the text, as iw prints them: \xc3\xa9 is the two
// UTF-8 bytes of one letter and \x22 a quotation mark. A reader has to turn escapes into bytes
// first and decode UTF-8 afterwards. The address mixes upper and lower case on purpose of the
// comparison in iwLink.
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

// Builds the block of one network in a scan. The security sections stand between the rates and the
// WMM section, so a reader must find where each section ends, and blocks can be joined with + to
// make a scan of several networks.
QByteArray bss(const QByteArray& bssid, bool associated, const QByteArray& capability,
               const QByteArray& security) {
    // The address touches the bracket here, as in "BSS 00:11:22:aa:bb:cc(on wlp2s0)", while
    // kIwLink has a blank between them. A reader that splits at blanks would get the wrong
    // address.
    return "BSS " + bssid + "(on wlp2s0)" + (associated ? " -- associated" : "") +
           "\n\tlast seen: 1510.672s [boottime]\n\tTSF: 9079836436 usec (0d, 02:31:19)\n"
           "\tfreq: 5180\n\tbeacon interval: 100 TUs\n\tcapability: " +
           capability +
           "\n\tsignal: -47.00 dBm\n\tlast seen: 10 ms ago\n\tSSID: net\n"
           "\tSupported rates: 6.0* 9.0 12.0* 18.0 24.0* 36.0 48.0 54.0 \n" +
           security + "\tWMM:\t * Parameter version 1\n\t\t * BE: CW 15-1023, AIFSN 3\n";
}

// The RSN sections here differ in the line of authentication suites, which is what tells personal
// from enterprise networks; the ciphers are the same in all three.
const QByteArray kRsnPsk = "\tRSN:\t * Version: 1\n\t\t * Group cipher: CCMP\n"
                           "\t\t * Pairwise ciphers: CCMP\n\t\t * Authentication suites: PSK\n"
                           "\t\t * Capabilities: 16-PTKSA-RC 1-GTKSA-RC (0x000c)\n";
// SAE is the key exchange of WPA3 personal. The row that uses it expects the same number as for
// PSK.
const QByteArray kRsnSae = "\tRSN:\t * Version: 1\n\t\t * Group cipher: CCMP\n"
                           "\t\t * Pairwise ciphers: CCMP\n\t\t * Authentication suites: SAE\n"
                           "\t\t * Capabilities: 1-PTKSA-RC 1-GTKSA-RC MFP-required (0x00cc)\n";
const QByteArray kRsn8021x = "\tRSN:\t * Version: 1\n\t\t * Group cipher: CCMP\n"
                             "\t\t * Pairwise ciphers: CCMP\n"
                             "\t\t * Authentication suites: IEEE 802.1X\n";
// The older WPA section has its own heading. Alone it gives 2 in iwSecurity, together with kRsnPsk
// it gives 3.
const QByteArray kWpaPsk = "\tWPA:\t * Version: 1\n\t\t * Group cipher: TKIP\n"
                           "\t\t * Pairwise ciphers: TKIP\n\t\t * Authentication suites: PSK\n";

// A routing-socket message: header, body, attributes.
class Message {
public:
    // Copies the fixed body, for example an rtmsg, and pads it, so that the first attribute starts
    // on a boundary of 4 bytes. The header is not stored here; bytes() makes it.
    Message(quint16 type, const void* body, int size)
        : type_(type) {
        bytes_.append(static_cast<const char*>(body), size);
        pad();
    }
    // Appends one attribute with a 32-bit value. rta_len counts the attribute's header and value
    // but no padding, here 4 + 4 = 8. The value is copied as it lies in memory: addresses from
    // inet_addr are already in network order, while indexes and metrics stay in host order, as the
    // kernel sends them. Returns the message itself so that calls can be chained.
    Message& attribute(quint16 type, quint32 value) {
        struct rtattr attribute;
        attribute.rta_len = RTA_LENGTH(sizeof(value));
        attribute.rta_type = type;
        bytes_.append(reinterpret_cast<const char*>(&attribute), sizeof(attribute));
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof(value));
        pad();
        return *this;
    }
    // The header is made last because its length covers all that follows it. A route with a
    // gateway and a device has 16 + 12 + 8 + 8 = 44 bytes. Flags, sequence number and sender stay
    // zero.
    QByteArray bytes() const {
        struct nlmsghdr header;
        std::memset(&header, 0, sizeof(header));
        header.nlmsg_len = NLMSG_HDRLEN + bytes_.size();
        header.nlmsg_type = type_;
        return QByteArray(reinterpret_cast<const char*>(&header), sizeof(header)) + bytes_;
    }

private:
    // Netlink aligns bodies and attributes to 4 bytes; without the padding a reader would look for
    // the next attribute in the wrong place.
    void pad() {
        while (bytes_.size() % 4) {
            bytes_.append('\0');
        }
    }
    quint16 type_;
    QByteArray bytes_;
};

// A route change as the kernel announces it. A null gateway leaves the attribute out instead of
// sending a zero address. The device index is fixed at 3, which is why the expected texts say "dev
// #3".
QByteArray routeMessage(quint16 type, quint8 dstLength, quint8 table, const char* gateway,
                        quint8 routeType = RTN_UNICAST) {
    struct rtmsg route;
    // Fields not set below, such as protocol and flags, must be zero; otherwise the bytes would
    // vary from run to run.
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

// A route as it stands in the answer to a dump request. It differs from routeMessage by the
// destination, metric and table attributes and by a choice of protocol, flags and family. A null
// dst with length 0 is the default route.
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
    // Metric 0 is sent as no attribute at all, so the reader has to take a missing one as 0, as
    // the first row of routeDump expects.
    if (metric) {
        message.attribute(RTA_PRIORITY, metric);
    }
    // The table is given twice, in the body and as an attribute. The field in the body has 8 bits,
    // so table numbers above 255 fit in the attribute alone.
    return message.attribute(RTA_TABLE, table).attribute(RTA_OIF, 3).bytes();
}

// The message that closes a dump. It carries an int as its body, here 0.
QByteArray doneMessage() {
    const int zero = 0;
    return Message(NLMSG_DONE, &zero, sizeof(zero)).bytes();
}

// A link change with nothing but the index set, so its event can be told by the index alone, as in
// "RTM_NEWLINK dev #7".
QByteArray linkMessage(quint16 type, int index) {
    struct ifinfomsg link;
    std::memset(&link, 0, sizeof(link));
    link.ifi_index = index;
    return Message(type, &link, sizeof(link)).bytes();
}

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order declared. A _data
// slot is no test itself; if one of a pair is renamed, the other must be too, or the test loses
// its rows.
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
    void dhclientOfInterface_data();
    void dhclientOfInterface();
    void dhcpFile_data();
    void dhcpFile();
    void dhclientTrust_data();
    void dhclientTrust();
    void dhclientCommands();
    void pidFile_data();
    void pidFile();
    void procFiles();
    void interfaceName_data();
    void interfaceName();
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
    // Of the two defaults in kVpnRoutes the one through wlp2s0 is marked linkDown and drops out,
    // even though it has a gateway and a metric of its own.
    QTest::newRow("vpn up; a default without carrier is none")
        << kVpnRoutes << QStringList{"10.8.40.1 tun0 0"};
    QTest::newRow("no default") << QList<IpRoute>{route("10.99.0.0/24", "", "zmr0", 0, "kernel")}
                                << QStringList{};
    // A tunnel can have a default with no next hop. It still counts; its empty gateway gives the
    // text a leading blank.
    QTest::newRow("device default without gateway")
        << QList<IpRoute>{route("default", "", "wg0")} << QStringList{" wg0 0"};
    // The destination alone does not make a default: the type counts too, and a blackhole carries
    // no traffic.
    QTest::newRow("blackhole default is no route")
        << QList<IpRoute>{typed("blackhole", "default")} << QStringList{};
    QTest::newRow("empty table") << QList<IpRoute>{} << QStringList{};
}

void TestLinuxOutputs::defaultRoutes() {
    QFETCH(QList<IpRoute>, routes);
    QFETCH(QStringList, defaults);
    QStringList found;
    for (const IpRoute& route : defaultRoutesOf(routes)) {
        // The two strings go into one call of arg(), which fills %1 and %2 at once, so a percent
        // sign inside a value could not be taken for a place to fill.
        found << QStringLiteral("%1 %2 %3").arg(route.gateway, route.dev).arg(route.metric);
    }
    QCOMPARE(found, defaults);
}

void TestLinuxOutputs::primaryAndMethod_data() {
    QTest::addColumn<QList<IpRoute>>("routes");
    // What was chosen before, handed in as the fallback when the routes give no answer. An empty
    // text means nothing is remembered.
    QTest::addColumn<QString>("remembered"); // "interface router"
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("method");
    // zmr0 wins by metric 0 over 600. Neither its route nor its address speaks of DHCP, which
    // makes the method "Manual".
    QTest::newRow("default through the veth") << kRoutes << ""
                                              << "zmr0 10.99.0.1"
                                              << "Manual";
    // The default in use goes through a tunnel and the one of wlp2s0 has no carrier, so neither
    // can be the primary interface and the remembered one stands.
    QTest::newRow("vpn's default: the remembered one") << kVpnRoutes << "zmr0 10.99.0.1"
                                                       << "zmr0 10.99.0.1"
                                                       << "Manual";
    QTest::newRow("vpn's default, nothing remembered") << kVpnRoutes << ""
                                                       << " "
                                                       << "";
    // With no routes left, the remembered interface holds as long as it is up. The method then
    // comes from the interface's address alone.
    QTest::newRow("no routes: the remembered one") << QList<IpRoute>{} << "zmr0 10.99.0.1"
                                                   << "zmr0 10.99.0.1"
                                                   << "Manual";
    // enp0s31f6 has no UP flag in kInterfaces, so the memory of it is dropped, and without an
    // interface there is no method either.
    QTest::newRow("remembered interface is down") << QList<IpRoute>{} << "enp0s31f6 10.0.0.1"
                                                  << " "
                                                  << "";
    // This route names no protocol, so "DHCP" comes from the dynamic address of wlp2s0. The
    // interface is listed without carrier, yet it is chosen: the route itself is not marked
    // linkDown.
    QTest::newRow("dhcp address") << QList<IpRoute>{route("default", "192.168.1.1", "wlp2s0")} << ""
                                  << "wlp2s0 192.168.1.1"
                                  << "DHCP";
    // The reverse case: the address of zmr0 is not dynamic, and the protocol of the route is
    // enough for "DHCP".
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
    // Checks the ground the rows stand on: if tun0 were not seen as a tunnel, its default would be
    // a candidate for the primary interface.
    QVERIFY(interfaces.at(2).isTunnel());
    QVERIFY(!interfaces.at(1).isTunnel());
    const Primary before{remembered.section(' ', 0, 0), remembered.section(' ', 1, 1)};
    const Primary chosen = choosePrimary(routes, interfaces, before);
    QCOMPARE(chosen.interfaceName + ' ' + chosen.router, primary);
    // The method is asked for the interface just chosen, not for the one expected, so a wrong
    // choice can show up in both comparisons.
    QCOMPARE(configMethodOf(chosen.interfaceName, routes, interfaces), method);
}

void TestLinuxOutputs::iwLink_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("bssid");
    QTest::addColumn<QString>("ssid");
    // The address is expected in lower case although iw gave AA in capitals, so it can be compared
    // with addresses from other places.
    QTest::newRow("connected, escaped name")
        << kIwLink << true << "00:11:22:aa:bb:cc" << QString::fromUtf8("Café \"Home\"");
    QTest::newRow("not connected") << QByteArray("Not connected.\n") << false << ""
                                   << "";
    QTest::newRow("empty") << QByteArray() << false << ""
                           << "";
    // ZZ is not hexadecimal and \x4 ends after one digit. Both stay in the name as they were
    // written, and the link still counts as connected.
    QTest::newRow("broken escape") << QByteArray("Connected to 00:11:22:33:44:55 (on w)\n"
                                                 "\tSSID: a\\xZZb\\x4\n")
                                   << true << "00:11:22:33:44:55"
                                   << "a\\xZZb\\x4";
}

void TestLinuxOutputs::iwLink() {
    QFETCH(QByteArray, output);
    const IwLink link = parseIwLink(output);
    // QTEST fetches the expected value from the named column itself, which is why just the input
    // is fetched above.
    QTEST(link.connected, "connected");
    QTEST(link.bssid, "bssid");
    QTEST(link.ssid, "ssid");
}

void TestLinuxOutputs::iwSecurity_data() {
    QTest::addColumn<QByteArray>("scan");
    // The expected number for the kind of security: 0 open, 1 WEP, 2 to 4 the personal kinds, 9
    // WPA2 enterprise, and -1 when it cannot be told.
    QTest::addColumn<int>("security");
    QTest::addColumn<int>("networks");
    // An open neighbour network. Placed before or after the wanted one, it shows that the answer
    // comes from the block with the right address and not from the first or last block.
    const QByteArray other = bss("66:77:88:99:aa:bb", false, "ESS (0x0401)", "");
    const QByteArray mine = "00:11:22:aa:bb:cc";
    QTest::newRow("open") << bss(mine, true, "ESS ShortSlotTime (0x0401)", "") + other << 0 << 2;
    // Privacy without an RSN or WPA section means WEP. The open neighbour comes first here, so a
    // reader that stopped at the first block would answer 0.
    QTest::newRow("wep") << other + bss(mine, true, "ESS Privacy (0x0411)", "") << 1 << 2;
    QTest::newRow("wpa personal") << bss(mine, true, "ESS Privacy (0x0411)", kWpaPsk) << 2 << 1;
    // With both sections present the answer is a number of its own, neither the 2 of WPA alone nor
    // the 4 of WPA2 alone.
    QTest::newRow("wpa/wpa2 mixed")
        << bss(mine, true, "ESS Privacy (0x0411)", kRsnPsk + kWpaPsk) << 3 << 1;
    QTest::newRow("wpa2 personal") << bss(mine, true, "ESS Privacy (0x0411)", kRsnPsk) << 4 << 1;
    QTest::newRow("wpa3 personal counts as wpa2")
        << bss(mine, true, "ESS Privacy (0x0411)", kRsnSae) << 4 << 1;
    // The suite decides: the same RSN section with PSK gives 4, with IEEE 802.1X it gives 9.
    QTest::newRow("wpa2 enterprise")
        << bss(mine, true, "ESS Privacy (0x0411)", kRsn8021x) << 9 << 1;
    // The block is found by its address whatever the case of the letters, and without the mark
    // "associated".
    QTest::newRow("upper-case bssid in the scan")
        << bss("00:11:22:AA:BB:CC", false, "ESS Privacy (0x0411)", kRsnPsk) << 4 << 1;
    // The two functions answer independently: the security is unknown, but the neighbour is still
    // counted.
    QTest::newRow("network not in the scan") << other << -1 << 1;
    QTest::newRow("empty scan") << QByteArray() << -1 << 0;
}

void TestLinuxOutputs::iwSecurity() {
    QFETCH(QByteArray, scan);
    QTEST(iwSecurityOf(scan, "00:11:22:aa:bb:cc"), "security");
    QTEST(countIwScanNetworks(scan), "networks");
    // An empty address must match no block, not even one marked as associated, so this holds for
    // each row.
    QCOMPARE(iwSecurityOf(scan, QString()), -1);
}

void TestLinuxOutputs::resolvConf() {
    // Mixes what such a file may hold: comments with # and with ;, two blanks before an address,
    // one after it, and the keywords domain and nameserver without a value, which must add
    // nothing.
    const ResolvConf conf =
        parseResolvConf("# Generated by NetworkManager\nsearch lan corp.example\n"
                        "nameserver 192.168.1.1\n; old\nnameserver  fd00::1 \n"
                        "options edns0 trust-ad\ndomain\nnameserver\n");
    QCOMPARE(conf.nameservers, QStringList({"192.168.1.1", "fd00::1"}));
    QCOMPARE(conf.search, QStringList({"lan", "corp.example"}));
    // An options line is kept whole, with its keyword, so that renderResolvConf can write it back
    // unchanged.
    QCOMPARE(conf.options, QStringList{"options edns0 trust-ad"});
    QVERIFY(!resolvConfPointsAt(conf, "1.1.1.1", "openvpn"));

    // Just the options of the old file are carried over; its name servers and search list give way
    // to the given address and domain. The note becomes a comment in the first line.
    const QByteArray written = renderResolvConf("1.1.1.1", "openvpn", conf.options, "note");
    QCOMPARE(written, QByteArray("# note\ndomain openvpn\nsearch openvpn\nnameserver 1.1.1.1\n"
                                 "options edns0 trust-ad\n"));
    // Closes the circle: what is written must be recognised again after parsing, while the file
    // before the change was not.
    QVERIFY(resolvConfPointsAt(parseResolvConf(written), "1.1.1.1", "openvpn"));
    // The length is given because the literal begins with a zero byte; without it the array would
    // be empty and the test would show nothing about binary input.
    QVERIFY(parseResolvConf(QByteArray("\0\xff\n\n", 4)).nameservers.isEmpty());
}

void TestLinuxOutputs::dnsManager_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("resolved");
    QTest::newRow("resolved's stub") << "/run/systemd/resolve/stub-resolv.conf" << true;
    // systemd-resolved keeps two files, the stub's and the list of upstream servers. A link to
    // either means that it manages the names.
    QTest::newRow("resolved's upstream list") << "/run/systemd/resolve/resolv.conf" << true;
    QTest::newRow("NetworkManager's") << "/run/NetworkManager/resolv.conf" << false;
    QTest::newRow("a plain file") << "/etc/resolv.conf" << false;
    QTest::newRow("missing") << "" << false;
}

void TestLinuxOutputs::dnsManager() {
    QFETCH(QString, target);
    QFETCH(bool, resolved);
    // Tells Resolved from the rest and no more; a row marked false does not say which other value
    // came back.
    QCOMPARE(dnsManagerFor(target) == DnsManager::Resolved, resolved);
}

void TestLinuxOutputs::dhcpClients() {
    // ADMIN_STATE decides. The next case has a working carrier in OPER_STATE but is unmanaged, and
    // so must be refused; an empty text is refused as well.
    QVERIFY(
        networkdManages("# This is private data.\nADMIN_STATE=configured\nOPER_STATE=routable\n"));
    QVERIFY(!networkdManages("ADMIN_STATE=unmanaged\nOPER_STATE=carrier\n"));
    QVERIFY(!networkdManages(""));
    // The state begins with a number. 100 and 30 both count as managed, since a disconnected
    // device still belongs to NetworkManager, while 10 does not. The final line feed may be
    // missing.
    QVERIFY(networkManagerManages("100 (connected)\n"));
    QVERIFY(networkManagerManages("30 (disconnected)"));
    QVERIFY(!networkManagerManages("10 (unmanaged)\n"));
    // An error message has no state number, and must not be read as a managed device.
    QVERIFY(!networkManagerManages("Error: Device 'zmr0' not found.\n"));
}

namespace {

// As ifupdown runs the system's dhclient, and as NetworkManager runs it.
const QStringList kIfupdown{"/sbin/dhclient",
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
// Ends with eth1, the interface its row asks about. The name therefore matches, and the refusal
// has to come from the arguments that show NetworkManager at work.
const QStringList kNetworkManagers{"/sbin/dhclient",
                                   "-d",
                                   "-q",
                                   "-sf",
                                   "/usr/lib/NetworkManager/nm-dhcp-helper",
                                   "-pf",
                                   "/run/NetworkManager/dhclient-eth1.pid",
                                   "eth1"};

// A plain command line for eth0 in which just the two paths vary, so a row about files cannot fail
// for another reason in the arguments.
QStringList withFiles(const QString& pidFile, const QString& leaseFile) {
    return {"dhclient", "-pf", pidFile, "-lf", leaseFile, "eth0"};
}

} // namespace

void TestLinuxOutputs::dhclientOfInterface_data() {
    QTest::addColumn<QString>("interfaceName");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("isFor");
    // The program is given with its folder here and as a bare "dhclient" in the last row; both are
    // accepted.
    QTest::newRow("ifupdown's") << "eth0" << kIfupdown << true;
    QTest::newRow("of another interface") << "eth2" << kIfupdown << false;
    QTest::newRow("NetworkManager's") << "eth1" << kNetworkManagers << false;
    // This process names eth0 but gives its lease back and ends. It is not the client that keeps
    // the address, and the same goes for the one with -x.
    QTest::newRow("a release") << "eth0" << QStringList{"dhclient", "-r", "eth0"} << false;
    QTest::newRow("a stop") << "eth0" << QStringList{"dhclient", "-x", "eth0"} << false;
    // The interface is the last argument here too, so the name of the program has to be looked at.
    QTest::newRow("another program")
        << "eth0" << QStringList{"/usr/sbin/sshd", "-D", "eth0"} << false;
    QTest::newRow("no command line") << "eth0" << QStringList{} << false;
    // Named so: whether it may be restarted is for dhclientTrust.
    QTest::newRow("any program named dhclient")
        << "eth0" << withFiles("/etc/cron.d/x", "/etc/ld.so.preload") << true;
}

void TestLinuxOutputs::dhclientOfInterface() {
    QFETCH(QString, interfaceName);
    QFETCH(QStringList, arguments);
    QFETCH(bool, isFor);
    QCOMPARE(isDhclientFor(interfaceName, arguments), isFor);
}

void TestLinuxOutputs::dhcpFile_data() {
    QTest::addColumn<QString>("path");
    // The one folder in which the file may lie; the file must be directly in it.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ifupdown's pid file") << "/run/dhclient.eth0.pid"
                                         << "/run" << true;
    QTest::newRow("ifupdown's lease file") << "/var/lib/dhcp/dhclient.eth0.leases"
                                           << "/var/lib/dhcp" << true;
    QTest::newRow("elsewhere") << "/etc/cron.d/x"
                               << "/run" << false;
    // Each kind of file has its own folder: one that is right for leases is wrong for a pid file.
    QTest::newRow("in another DHCP folder") << "/var/lib/dhcp/x.pid"
                                            << "/run" << false;
    QTest::newRow("in a folder below (a user's)") << "/run/user/1000/x.pid"
                                                  << "/run" << false;
    // Comparing beginnings is not enough: "/running" begins with "/run", so the slash after the
    // folder has to be part of the comparison.
    QTest::newRow("a folder whose name begins alike") << "/running/x.pid"
                                                      << "/run" << false;
    // Begins with the right folder but leads to /etc/ld.so.preload once the .. is followed.
    QTest::newRow("out through ..") << "/run/../etc/ld.so.preload"
                                    << "/run" << false;
    // Leads back to the right folder, yet is refused: a path has to be written plainly, without
    // components that need resolving.
    QTest::newRow("through .") << "/run/./x.pid"
                               << "/run" << false;
    QTest::newRow("the name ..") << "/run/.."
                                 << "/run" << false;
    QTest::newRow("an empty component") << "/run//x.pid"
                                        << "/run" << false;
    QTest::newRow("a final slash") << "/run/x.pid/"
                                   << "/run" << false;
    // The folder without a file name names no file that could be read or written.
    QTest::newRow("the folder itself") << "/run"
                                       << "/run" << false;
    QTest::newRow("relative") << "run/x.pid"
                              << "/run" << false;
    QTest::newRow("an option") << "-x"
                               << "/run" << false;
    QTest::newRow("empty") << ""
                           << "/run" << false;
}

void TestLinuxOutputs::dhcpFile() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, accepted);
    const QString problem = dhcpFileProblem(path, folder);
    // An empty problem means accepted. The text is printed on failure, which shows the reason
    // given for a path that should have passed.
    QVERIFY2(problem.isEmpty() == accepted, qPrintable(problem));
}

void TestLinuxOutputs::dhclientTrust_data() {
    QTest::addColumn<QStringList>("arguments");
    // Chooses which file identity the test gives the process: the system's dhclient or another
    // file.
    QTest::addColumn<bool>("systemProgram");
    QTest::addColumn<qint64>("realUid");
    QTest::addColumn<qint64>("effectiveUid");
    QTest::addColumn<QString>("refusal"); // a part of it; empty: trusted

    QTest::newRow("root's, of the system's program, ifupdown's files")
        << kIfupdown << true << qint64(0) << qint64(0) << "";
    // Without -pf and -lf there are no paths to judge, and their absence is no ground for refusal.
    QTest::newRow("root's, without files of its own")
        << QStringList{"dhclient", "eth0"} << true << qint64(0) << qint64(0) << "";
    // Program and files are wrong here as well, but the refusal has to speak of the user.
    QTest::newRow("a user's process named dhclient")
        << withFiles("/etc/cron.d/x", "/etc/ld.so.preload") << false << qint64(1000) << qint64(1000)
        << "not run by root";
    QTest::newRow("a user's run of the system's program")
        << kIfupdown << true << qint64(1000) << qint64(1000) << "not run by root";
    // Both the real and the effective user must be root. Here the effective one is 0 and the real
    // one 1000; the next row turns it round.
    QTest::newRow("root only in effect (set-user-id)")
        << kIfupdown << true << qint64(1000) << qint64(0) << "not run by root";
    QTest::newRow("root only in its real user")
        << kIfupdown << true << qint64(0) << qint64(1000) << "not run by root";
    // User and arguments are in order, so the program file alone is to blame: being named dhclient
    // is not enough.
    QTest::newRow("root's copy of another program named dhclient")
        << kIfupdown << false << qint64(0) << qint64(0) << "does not run the system's dhclient";
    // The lease file is a good one, so the refusal must name the pid file and its path; the next
    // row swaps the roles.
    QTest::newRow("pid file elsewhere")
        << withFiles("/etc/cron.d/x", "/var/lib/dhcp/dhclient.eth0.leases") << true << qint64(0)
        << qint64(0) << "pid file /etc/cron.d/x";
    QTest::newRow("lease file elsewhere")
        << withFiles("/run/dhclient.eth0.pid", "/etc/ld.so.preload") << true << qint64(0)
        << qint64(0) << "lease file /etc/ld.so.preload";
    QTest::newRow("lease file out through ..")
        << withFiles("/run/dhclient.eth0.pid", "/var/lib/dhcp/../../../etc/ld.so.preload") << true
        << qint64(0) << qint64(0) << "lease file";
    QTest::newRow("pid file in a user's folder")
        << withFiles("/run/user/1000/x.pid", "/var/lib/dhcp/x.leases") << true << qint64(0)
        << qint64(0) << "pid file";
    // The word after -pf is taken as its value even though it looks like an option, so "-lf" is
    // judged as a path and refused.
    QTest::newRow("an option after -pf")
        << QStringList{"dhclient", "-pf", "-lf", "/var/lib/dhcp/x.leases", "eth0"} << true
        << qint64(0) << qint64(0) << "pid file";
    // An option with no value behind it is an error, not the same as an option left out.
    QTest::newRow("-pf last") << QStringList{"dhclient", "eth0", "-pf"} << true << qint64(0)
                              << qint64(0) << "pid file";
    // The first path is fine and the second is not. With two of them the check and the program
    // could go by different ones, so the repetition itself is refused.
    QTest::newRow("-lf twice")
        << QStringList{"dhclient",           "-lf", "/var/lib/dhcp/x.leases", "-lf",
                       "/etc/ld.so.preload", "eth0"}
        << true << qint64(0) << qint64(0) << "-lf more than once";
}

void TestLinuxOutputs::dhclientTrust() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, systemProgram);
    QFETCH(qint64, realUid);
    QFETCH(qint64, effectiveUid);
    QFETCH(QString, refusal);
    const FileId system{2049, 1234};
    ProcessIdentity process;
    process.pid = 4321;
    // The other identity shares its first number with the system's and differs in the second, so a
    // comparison of the first alone would let it pass.
    process.program = systemProgram ? system : FileId{2049, 99};
    process.realUid = realUid;
    process.effectiveUid = effectiveUid;
    process.arguments = arguments;
    const QString said = dhclientRefusal(process, system);
    // Needs a branch of its own: each string contains the empty string, so contains() would pass
    // for a refusal where none is expected.
    if (refusal.isEmpty()) {
        QVERIFY2(said.isEmpty(), qPrintable(said));
    } else {
        QVERIFY2(said.contains(refusal), qPrintable(said));
    }
    // Without a dhclient of the system's nothing is trusted.
    QVERIFY(!dhclientRefusal(process, FileId{}).isEmpty());
}

void TestLinuxOutputs::dhclientCommands() {
    // To stop the client its pid file is enough, so the lease file is left out. The interface
    // comes last.
    QCOMPARE(dhclientStopArguments("eth0", kIfupdown),
             QStringList({"-x", "-pf", "/run/dhclient.eth0.pid", "eth0"}));
    // The restart takes over the pid and lease files, so the new client goes on from the known
    // lease. Other options of the old command line, such as -v or -df with its path, are not
    // carried over.
    QCOMPARE(dhclientRestartArguments("eth0", kIfupdown),
             QStringList({"-nw", "-pf", "/run/dhclient.eth0.pid", "-lf",
                          "/var/lib/dhcp/dhclient.eth0.leases", "eth0"}));
    // Where the running client named no files, none are made up, and the new commands leave the
    // options out.
    QCOMPARE(dhclientStopArguments("eth0", {"dhclient", "eth0"}), QStringList({"-x", "eth0"}));
    QCOMPARE(dhclientRestartArguments("eth0", {"dhclient", "eth0"}), QStringList({"-nw", "eth0"}));
}

void TestLinuxOutputs::pidFile_data() {
    QTest::addColumn<QByteArray>("content");
    // True if the content is the number 4321 and at most one line feed after it.
    QTest::addColumn<bool>("namesIt");
    QTest::newRow("as dhclient writes it") << QByteArray("4321\n") << true;
    QTest::newRow("without a line feed") << QByteArray("4321") << true;
    QTest::newRow("another process") << QByteArray("1\n") << false;
    // Begins with 4321, so comparing beginnings would name the wrong process.
    QTest::newRow("a longer id") << QByteArray("43210\n") << false;
    QTest::newRow("more lines") << QByteArray("4321\n1\n") << false;
    // Qt's number conversion would accept the sign here and the blank in the next row; the content
    // has to be compared more strictly than that.
    QTest::newRow("a sign") << QByteArray("+4321\n") << false;
    QTest::newRow("blanks") << QByteArray(" 4321\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestLinuxOutputs::pidFile() {
    QFETCH(QByteArray, content);
    QFETCH(bool, namesIt);
    QCOMPARE(pidFileNames(content, 4321), namesIt);
}

void TestLinuxOutputs::procFiles() {
    // A name with blanks and parentheses of its own; the start time is field 22.
    const QByteArray stat = "4321 (a) b (c) S 1 4321 4321 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 "
                            "987654 7000000 300 18446744073709551615\n";
    // The name ends at the last closing bracket, and the S after it is field 3. Counting pieces
    // between blanks from the start would be off by two, because "(a) b (c)" makes three pieces,
    // and the 22nd piece would be 1.
    QCOMPARE(startTimeOfStat(stat), qint64(987654));
    // A line that ends before field 22 gives -1, and so does text without brackets.
    QCOMPARE(startTimeOfStat("4321 (dhclient) S 1 2 3\n"), qint64(-1));
    QCOMPARE(startTimeOfStat("garbage"), qint64(-1));

    qint64 real = -1;
    qint64 effective = -1;
    // The Uid line holds the real, effective, saved and file system user, in that order. 1000 and
    // 0 differ, so swapped results would be noticed.
    QVERIFY(uidsOfStatus("Name:\tdhclient\nUmask:\t0022\nUid:\t1000\t0\t0\t0\nGid:\t0\t0\t0\t0\n",
                         &real, &effective));
    QCOMPARE(real, qint64(1000));
    QCOMPARE(effective, qint64(0));
    // The group line has the same form and must not stand in for a missing Uid line.
    QVERIFY(!uidsOfStatus("Name:\tdhclient\nGid:\t0\t0\t0\t0\n", &real, &effective));
    QVERIFY(!uidsOfStatus("Uid:\tx\t0\t0\t0\n", &real, &effective));

    // The length is given because of the zero bytes: 9 + 4 + 1 + 5 = 19. A zero ends each
    // argument, so the two in a row make an empty argument that has to be kept, while the last one
    // starts no further argument.
    QCOMPARE(argumentsOfCommandLine(QByteArray("dhclient\0-pf\0\0eth0\0", 19)),
             QStringList({"dhclient", "-pf", "", "eth0"}));
    // No arguments at all, and not one empty argument. Kernel threads, for example, have an empty
    // command line.
    QCOMPARE(argumentsOfCommandLine(QByteArray()), QStringList());
}

void TestLinuxOutputs::interfaceName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ethernet") << "eth0" << true;
    QTest::newRow("predictable") << "wlp0s20f3" << true;
    QTest::newRow("with - . _") << "br-lan.100_x" << true;
    // Linux keeps interface names in 16 bytes including the final zero, so 15 characters are the
    // most.
    QTest::newRow("15 characters") << "abcdefghijklmno" << true;
    QTest::newRow("16 characters") << "abcdefghijklmnop" << false;
    QTest::newRow("empty") << "" << false;
    // A name that begins with a dash would be read as an option when passed to a command.
    QTest::newRow("an option") << "-pf" << false;
    QTest::newRow("end of options") << "--" << false;
    // The names . and .. mean folders, so they could not stand for an interface in a path. Dots
    // within a name are fine, as in "br-lan.100_x".
    QTest::newRow(".") << "." << false;
    QTest::newRow("..") << ".." << false;
    QTest::newRow("a blank") << "eth 0" << false;
    QTest::newRow("a slash") << "a/b" << false;
    QTest::newRow("a colon") << "eth0:1" << false;
    // A pattern that ends in $ would let this pass, because $ also matches before a final line
    // feed.
    QTest::newRow("a final line feed") << "eth0\n" << false;
    QTest::newRow("not ASCII") << QString::fromUtf8("\xc3\xa4th0") << false;
}

void TestLinuxOutputs::interfaceName() {
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QCOMPARE(isInterfaceName(name), accepted);
}

void TestLinuxOutputs::netlinkEvents_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("new default") << routeMessage(RTM_NEWROUTE, 0, RT_TABLE_MAIN, "10.99.0.1")
                                 << QStringList{"RTM_NEWROUTE default via 10.99.0.1 dev #3"};
    // One datagram can hold several messages. The reader steps on by the length in each header,
    // and the events keep their order.
    QTest::newRow("deleted default and a link, one datagram")
        << routeMessage(RTM_DELROUTE, 0, RT_TABLE_MAIN, "10.8.0.1") + linkMessage(RTM_NEWLINK, 7)
        << QStringList{"RTM_DELROUTE default via 10.8.0.1 dev #3", "RTM_NEWLINK dev #7"};
    // The destination length is 1 instead of 0, which covers half of the addresses. VPNs use such
    // routes beside the real default.
    QTest::newRow("half default is another route")
        << routeMessage(RTM_NEWROUTE, 1, RT_TABLE_MAIN, "10.8.0.1")
        << QStringList{"RTM_NEWROUTE other via 10.8.0.1 dev #3"};
    // Just the main table counts for a default; the same route in table 200 is "other".
    QTest::newRow("default of another table")
        << routeMessage(RTM_NEWROUTE, 0, 200, "10.8.0.1")
        << QStringList{"RTM_NEWROUTE other via 10.8.0.1 dev #3"};
    // The length and table are those of a default, but the type is not unicast. Without a gateway
    // the "via" part is left out of the text.
    QTest::newRow("unreachable default")
        << routeMessage(RTM_NEWROUTE, 0, RT_TABLE_MAIN, nullptr, RTN_UNREACHABLE)
        << QStringList{"RTM_NEWROUTE other dev #3"};
    // The header announces 44 bytes and 20 are there, so no event comes of it, not even a partial
    // one.
    QTest::newRow("cut short") << routeMessage(RTM_NEWROUTE, 0, RT_TABLE_MAIN, "10.0.0.1").left(20)
                               << QStringList{};
    QTest::newRow("length beyond the datagram")
        << QByteArray::fromHex("ff00000018000000000000000000000002000000") << QStringList{};
    // The bad attribute is dropped but the message still counts. No gateway is shown, and the
    // device number stays 0.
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
        // Events are compared by their text, so this covers describe() along with the parsing.
        found << event.describe();
    }
    QCOMPARE(found, events);
}

void TestLinuxOutputs::routeDump_data() {
    QTest::addColumn<QByteArray>("datagram");
    // Tells whether the answer has ended; if false, more datagrams are to be expected.
    QTest::addColumn<bool>("done");
    QTest::addColumn<QStringList>("routes"); // "type dst via gateway dev protocol metric"
    // Protocol 16 has to come out as "dhcp". The prefix has no gateway, which leaves two blanks
    // after "via". The closing message sets done and adds no route.
    QTest::newRow("defaults and a prefix, then the end")
        << dumpedRoute(0, nullptr, "10.99.0.1", 0) +
               dumpedRoute(0, nullptr, "192.168.1.1", 600, RT_TABLE_MAIN, 16) +
               dumpedRoute(24, "10.99.0.0", nullptr, 0, RT_TABLE_MAIN, RTPROT_KERNEL) +
               doneMessage()
        << true
        << QStringList{"unicast default via 10.99.0.1 #3 boot 0",
                       "unicast default via 192.168.1.1 #3 dhcp 600",
                       "unicast 10.99.0.0/24 via  #3 kernel 0"};
    // Routes outside the main table or of IPv6 are passed over, and since no closing message came,
    // the answer is not finished.
    QTest::newRow("other tables and families are left out, the answer goes on")
        << dumpedRoute(0, nullptr, "10.0.0.1", 0, RT_TABLE_LOCAL) +
               dumpedRoute(0, nullptr, "10.0.0.1", 0, RT_TABLE_MAIN, RTPROT_BOOT, 0, AF_INET6)
        << false << QStringList{};
    // The flag becomes linkDown, the same field that keeps a default out of the result of
    // defaultRoutesOf.
    QTest::newRow("no carrier") << dumpedRoute(0, nullptr, "10.8.0.1", 0, RT_TABLE_MAIN,
                                               RTPROT_BOOT, RTNH_F_LINKDOWN)
                                << false
                                << QStringList{"unicast default via 10.8.0.1 #3 boot 0 linkdown"};
    // A broken datagram counts as the end, so a caller does not wait for more, and the partial
    // route is not reported.
    QTest::newRow("cut short ends the answer")
        << dumpedRoute(0, nullptr, "10.0.0.1", 0).left(30) << true << QStringList{};
    // Unlike a message cut short, no data at all does not end the answer.
    QTest::newRow("empty") << QByteArray() << false << QStringList{};
}

void TestLinuxOutputs::routeDump() {
    QFETCH(QByteArray, datagram);
    QList<IpRoute> routes;
    // Has to come before the loop, because the call fills the list the loop reads.
    QTEST(parseRouteDump(datagram, &routes), "done");
    QStringList found;
    for (const IpRoute& route : routes) {
        // The first arg() fills five places at once; the metric and the mark for a missing carrier
        // follow. The mark brings its own blank, so a route with carrier ends at the metric.
        found << QStringLiteral("%1 %2 via %3 %4 %5 %6%7")
                     .arg(route.type, route.dst, route.gateway, route.dev, route.protocol)
                     .arg(route.metric)
                     .arg(route.linkDown ? " linkdown" : "");
    }
    QTEST(found, "routes");
}

// Makes the program with a main function that needs no display, so the tests also run on a machine
// without a desktop.
QTEST_GUILESS_MAIN(TestLinuxOutputs)
#include "tst_linux_outputs.moc"
