#include "FakeCoreWlan.h"
#include "FakeSystemConfiguration.h"
#include "MacToolsOutput.h"
#include "NetworkCtl.h"
#include "NetworkSettings.h"
#include "StandInFolder.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace {

const QString kService = QStringLiteral("8C3A9F9E-1B2C-4D5E-9F00-112233445566");
const QString kGlobalCase = QStringLiteral("State_Network_Global_IPv4");
// scutil takes its commands from standard input, so the script has to end with quit for the tool
// to finish.
const QString kGlobalScript = QStringLiteral("show State:/Network/Global/IPv4\nquit\n");

// The two-argument form of arg fills both places in one pass, so a percent sign within the first
// value is not taken for a place of the second.
QString globalState(const QString& interfaceName, const QString& service) {
    return QStringLiteral("<dictionary> {\n  PrimaryInterface : %1\n  PrimaryService : %2\n"
                          "  Router : 192.168.1.1\n}\n")
        .arg(interfaceName, service);
}

QString setupCase(const QString& service) {
    return QStringLiteral("Setup_Network_Service_%1_IPv4").arg(service);
}

QString setupScript(const QString& service) {
    return QStringLiteral("show Setup:/Network/Service/%1/IPv4\nquit\n").arg(service);
}

// The display name is derived from the id but differs from it, so mixing up the two would show.
platform::NetworkService service(const QString& id, const QString& type, const QString& bsdName,
                                 bool enabled = true) {
    return platform::NetworkService{id, id + " name", type, bsdName, enabled};
}

} // namespace

class TestNetworkCtl : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstGroup_data();
    void firstGroup();
    void wirelessSecurityFromCoreWlan_data();
    void wirelessSecurityFromCoreWlan();
    void toolOutputs();

    void defaultNetworkInterface();
    void defaultNetworkInterfaceNotFound();
    void hangingScutilIsCutShort();
    void configMethodAndRouter();
    void configMethodWithoutPrimaryService();
    void recoverDNS();
    void recoverDNSWithoutPrimaryService();
    void renewDHCP();
    void wifiPower();
    void checkWiFiAdapter_data();
    void checkWiFiAdapter();

    void networkConnections();
    void networkConnectionsWithoutStore();
    void reachability_data();
    void reachability();
    void connectionSecured_data();
    void connectionSecured();
    void connectionSecuredWithoutPrimaryInterface();
    void getWifiStatus();

private:
    std::unique_ptr<StandInFolder> tools_;
    // Owned here, while the global instance gets just the raw pointer. The object must therefore
    // live until cleanup has cleared that pointer; the same goes for wlan_.
    std::unique_ptr<FakeSystemConfiguration> configuration_;
    std::unique_ptr<FakeCoreWlan> wlan_;
};

// Qt Test calls this before each test function and again for each data row, so recorded runs and
// scripts start empty and no row sees another's answers.
void TestNetworkCtl::init() {
    tools_ = std::make_unique<StandInFolder>();
    QVERIFY(tools_->isValid());
    configuration_ = std::make_unique<FakeSystemConfiguration>();
    wlan_ = std::make_unique<FakeCoreWlan>();
    platform::SystemConfiguration::setInstance(configuration_.get());
    platform::CoreWlan::setInstance(wlan_.get());
}

// The global pointers are cleared first. The two fakes themselves stay until the next init
// replaces them, and by then nothing global points to them.
void TestNetworkCtl::cleanup() {
    platform::SystemConfiguration::setInstance(nullptr);
    platform::CoreWlan::setInstance(nullptr);
    tools_.reset();
}

// An empty expected value means that the pattern found no match. The texts differ from real scutil
// output in single blanks or line breaks, to pin down how strict each pattern is.
void TestNetworkCtl::firstGroup_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    const QString interface = platform::macos::kPrimaryInterfacePattern;
    const QString service = platform::macos::kPrimaryServicePattern;
    const QString dns = platform::macos::kDnsServicePattern;
    const QString router = platform::macos::kRouterPattern;
    const QString method = platform::macos::kConfigMethodPattern;
    const QString global = globalState("en0", kService);
    QTest::newRow("interface") << interface << global << "en0";
    QTest::newRow("interface with hyphen") << interface << globalState("utun-3", "x") << "utun-3";
    QTest::newRow("no interface line") << interface << "<dictionary> {\n}\n"
                                       << "";
    // A single blank before the colon is required; a second one makes the line unknown.
    QTest::newRow("two blanks before colon") << interface << "PrimaryInterface  : en0"
                                             << "";
    QTest::newRow("service") << service << global << kService;
    QTest::newRow("service for DNS") << dns << global << kService;
    // The plain service pattern stops at the first character it does not accept, so "ab.cd" yields
    // the prefix "ab".
    QTest::newRow("service with dot: prefix") << service << "  PrimaryService : ab.cd\n"
                                              << "ab";
    // The pattern for DNS wants the line to end right after the id. It finds nothing here instead
    // of a shortened id, under which the DNS entry would be written to the wrong key.
    QTest::newRow("service with dot for DNS") << dns << "\n  PrimaryService : ab.cd\n"
                                              << "";
    QTest::newRow("DNS: three blanks") << dns << "\n   PrimaryService : ab\n"
                                       << "";
    QTest::newRow("DNS: no line break before") << dns << "  PrimaryService : ab\n"
                                               << "";
    QTest::newRow("DNS: no line break after") << dns << "\n  PrimaryService : ab"
                                              << "";
    // A tab and a blank are accepted where three blanks were not: two white space characters of
    // either kind must stand between the line break and the name.
    QTest::newRow("DNS: tab and blank") << dns << "\n\t PrimaryService : ab\n"
                                        << "ab";
    // The accented letter counts as part of a word, so matching has to follow Unicode and not just
    // ASCII.
    QTest::newRow("non-ascii letters") << service << "PrimaryService : dienst_é1\n"
                                       << "dienst_é1";
    QTest::newRow("config method") << method << "  ConfigMethod : Manual\n"
                                   << "Manual";
    QTest::newRow("router address") << router << "  Router : 10.0.0.1\n"
                                    << "10.0.0.1";
    // The router pattern takes numeric addresses; a host name gives nothing, not even its first
    // part.
    QTest::newRow("router host name") << router << "  Router : gw.example.net\n"
                                      << "";
    // An address stands earlier in the text, so the pattern must be tied to the word Router and
    // not take the first address it meets.
    QTest::newRow("router after addresses")
        << router << "  Addresses : <array> {\n    0 : 192.168.1.20\n  }\n  Router : 192.168.1.1\n"
        << "192.168.1.1";
}

void TestNetworkCtl::firstGroup() {
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(QString, value);
    QCOMPARE(platform::macos::firstGroup(text, pattern), value);
}

void TestNetworkCtl::wirelessSecurityFromCoreWlan_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("security");
    // The position in the array is the CoreWLAN value: 4 gives SecurityWPA2, 5 gives
    // SecurityUnknown and 7 gives SecurityWPA.
    const int expected[] = {SecurityNone,    SecurityWEP, SecurityWPA, SecurityWPA, SecurityWPA2,
                            SecurityUnknown, SecurityWEP, SecurityWPA, SecurityWPA, SecurityWPA2};
    for (int i = 0; i < 10; ++i) {
        QTest::addRow("%d", i) << qint64(i) << expected[i];
    }
    // The first value past the table and the negative one below it must both fall back to unknown;
    // using the value as an unchecked index would read outside a table.
    QTest::newRow("10") << qint64(10) << int(SecurityUnknown);
    QTest::newRow("-1") << qint64(-1) << int(SecurityUnknown);
    QTest::newRow("unknown") << platform::WifiInterface::kSecurityUnknown << int(SecurityUnknown);
}

void TestNetworkCtl::wirelessSecurityFromCoreWlan() {
    QFETCH(qint64, value);
    QFETCH(int, security);
    QCOMPARE(int(NetworkCtl::wirelessSecurityFromCoreWlan(value)), security);
}

void TestNetworkCtl::toolOutputs() {
    // Three colons here and four in the next line are too few. A hardware address such as
    // 00:11:22:33:44:55 has five, and that is what marks a scan with networks.
    QVERIFY(!platform::macos::scanListsNetworks("a:b:c:d"));
    QVERIFY(!platform::macos::scanListsNetworks("a:b:c:d:"));
    QVERIFY(
        platform::macos::scanListsNetworks("SSID BSSID\nhome 00:11:22:33:44:55 -50 6 Y DE WPA2\n"));
    QVERIFY(platform::macos::isWifiOff("AirPort: Off\n"));
    // Normal adapter output has no line saying that AirPort is off, and it is then taken as on.
    QVERIFY(!platform::macos::isWifiOff("     agrCtlRSSI: -50\n     state: running\n"));
    // The arguments are the service id, the resolver and the domain. The domain appears twice, as
    // the domain name and as the search domain, and the service id goes into the key that is set.
    QCOMPARE(
        platform::macos::dnsScript("S-1", "9.9.9.9", "openvpn"),
        QString("d.init\nd.add DomainName openvpn\nd.add SearchDomains * openvpn\n"
                "d.add ServerAddresses * 9.9.9.9\nset State:/Network/Service/S-1/DNS\nquit\n"));
}

void TestNetworkCtl::defaultNetworkInterface() {
    tools_->setOutput("scutil", kGlobalCase, globalState("en0", kService));
    QTest::ignoreMessage(QtDebugMsg, "NetworkCtl: PrimaryInterface: \"en0\"");
    QCOMPARE(NetworkCtl::getDefaultNetworkInterface(), QString("en0"));
    QCOMPARE(tools_->scutilInput(), kGlobalScript);
    // One run with an empty argument line: the whole request went through standard input.
    QCOMPARE(tools_->runs("scutil"), QStringList{""});
}

void TestNetworkCtl::defaultNetworkInterfaceNotFound() {
    tools_->setOutput("scutil", kGlobalCase, "<dictionary> {\n  Router : 192.168.1.1\n}\n");
    QTest::ignoreMessage(QtDebugMsg, "NetworkCtl: PrimaryInterface not found");
    QCOMPARE(NetworkCtl::getDefaultNetworkInterface(), QString());
}

// The right answer is prepared, but the tool sleeps for 60 seconds first. NetworkCtl must give up
// on its own and report the interface as not found, as if the tool had said nothing.
void TestNetworkCtl::hangingScutilIsCutShort() {
    tools_->setOutput("scutil", kGlobalCase, globalState("en0", kService));
    tools_->setSleep("scutil", QString(), 60);
    QElapsedTimer timer;
    timer.start();
    QTest::ignoreMessage(QtDebugMsg, "NetworkCtl: PrimaryInterface not found");
    QCOMPARE(NetworkCtl::getDefaultNetworkInterface(), QString());
    // Ended by its own time-out, far from the tool's minute.
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
}

void TestNetworkCtl::configMethodAndRouter() {
    tools_->setOutput("scutil", kGlobalCase, globalState("en0", kService));
    tools_->setOutput("scutil", setupCase(kService),
                      "<dictionary> {\n  ConfigMethod : Manual\n  Addresses : <array> {\n"
                      "    0 : 192.168.1.20\n  }\n  Router : 192.168.1.1\n}\n");
    QTest::ignoreMessage(QtDebugMsg, "ConfigMethod: \"Manual\"");
    QCOMPARE(NetworkCtl::getTcpIpConfigMethod(), QString("Manual"));
    QTest::ignoreMessage(QtDebugMsg, "static router: \"192.168.1.1\"");
    QCOMPARE(NetworkCtl::getStaticRouter(), QString("192.168.1.1"));
    // Each getter runs scutil twice, first to learn the primary service and then to read that
    // service's setup. The second getter starts again from the global state, so nothing is
    // remembered between the calls.
    QCOMPARE(tools_->scutilInput(),
             kGlobalScript + setupScript(kService) + kGlobalScript + setupScript(kService));

    // Replaces the prepared answer for the service while the global one stays. The service is
    // still found, and just the two values are missing.
    tools_->setOutput("scutil", setupCase(kService), "<dictionary> {\n}\n");
    QTest::ignoreMessage(QtDebugMsg, "ConfigMethod is not found");
    QCOMPARE(NetworkCtl::getTcpIpConfigMethod(), QString());
    QTest::ignoreMessage(QtDebugMsg, "Router is not found");
    QCOMPARE(NetworkCtl::getStaticRouter(), QString());
}

void TestNetworkCtl::configMethodWithoutPrimaryService() {
    tools_->setOutput("scutil", kGlobalCase, "<dictionary> {\n}\n");
    QTest::ignoreMessage(QtDebugMsg, "NetworkCtl: PrimaryService is not found");
    QCOMPARE(NetworkCtl::getTcpIpConfigMethod(), QString());
    QTest::ignoreMessage(QtDebugMsg, "NetworkCtl: PrimaryService is not found");
    QCOMPARE(NetworkCtl::getStaticRouter(), QString());
    // Without a service id the second script is not sent, so each of the two calls leaves one
    // global query. Otherwise scutil would be asked for a key with an empty id.
    QCOMPARE(tools_->scutilInput(), kGlobalScript + kGlobalScript);
}

void TestNetworkCtl::recoverDNS() {
    tools_->setOutput("scutil", kGlobalCase, globalState("en0", kService));
    QTest::ignoreMessage(QtDebugMsg, "NetworkCtl: recover DNS...");
    QTest::ignoreMessage(QtDebugMsg, qPrintable("GUID = \"" + kService + "\""));
    QTest::ignoreMessage(QtDebugMsg, qPrintable("set State:/Network/Service/" + kService + "/DNS"));
    QTest::ignoreMessage(QtDebugMsg, "ok");
    NetworkCtl::recoverDNS();
    // The two scripts are one exchange: the service id read by the first is the one in the key
    // that the second sets.
    QCOMPARE(tools_->scutilInput(),
             kGlobalScript +
                 "d.init\nd.add DomainName openvpn\nd.add SearchDomains * openvpn\n"
                 "d.add ServerAddresses * " +
                 NetworkSettings::publicDnsResolver() + "\nset State:/Network/Service/" + kService +
                 "/DNS\nquit\n");
}

void TestNetworkCtl::recoverDNSWithoutPrimaryService() {
    // The dot in the id makes the strict DNS pattern refuse it. The whole tool output is then
    // logged, and QDebug writes its line feeds as \n, hence the double backslashes in the expected
    // message.
    const QString output = "<dictionary> {\n  PrimaryService : not.plain\n}\n";
    tools_->setOutput("scutil", kGlobalCase, output);
    QTest::ignoreMessage(QtDebugMsg, "NetworkCtl: recover DNS...");
    QTest::ignoreMessage(QtDebugMsg, "primary service GUID was not found");
    QTest::ignoreMessage(QtDebugMsg,
                         "output = \"<dictionary> {\\n  PrimaryService : not.plain\\n}\\n\"");
    NetworkCtl::recoverDNS();
    // No script that sets DNS follows, so an id that could not be read leaves the store untouched.
    QCOMPARE(tools_->scutilInput(), kGlobalScript);
}

void TestNetworkCtl::renewDHCP() {
    QTest::ignoreMessage(QtDebugMsg, "renew DHCP...");
    QTest::ignoreMessage(QtDebugMsg, "ok");
    NetworkCtl::renewDHCP("en0");
    // The first run printed nothing and was logged as ok. Any text from ipconfig is logged instead
    // of ok, quoted and with its line feed escaped.
    tools_->setOutput("ipconfig", "set", "refused\n");
    QTest::ignoreMessage(QtDebugMsg, "renew DHCP...");
    QTest::ignoreMessage(QtDebugMsg, "\"refused\\n\"");
    NetworkCtl::renewDHCP("en 1");
    QCOMPARE(tools_->runs("ipconfig"), (QStringList{"set en0 DHCP", "set en 1 DHCP"}));
}

void TestNetworkCtl::wifiPower() {
    tools_->setOutput("networksetup", "setairportpower", "done\n");
    QCOMPARE(NetworkCtl::turnon_wifi(), QString("done\n"));
    // The interface en1 is fixed: the fake configuration lists no services here, so the name
    // cannot come from there.
    QCOMPARE(tools_->runs("networksetup"), QStringList{"-setairportpower en1 on"});
}

void TestNetworkCtl::checkWiFiAdapter_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("on");
    QTest::newRow("off") << "AirPort: Off\n" << 0 << false;
    QTest::newRow("associated") << "     agrCtlRSSI: -50\n     SSID: home\n" << 0 << true;
    // A failing tool that prints nothing leaves the adapter reported as on, because a line saying
    // Off is what turns the result to false.
    QTest::newRow("tool fails without output") << "" << 1 << true;
}

void TestNetworkCtl::checkWiFiAdapter() {
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QFETCH(bool, on);
    tools_->setOutput("airport", "I", output);
    tools_->setExitCode("airport", "I", exitCode);
    // Starting from the opposite value makes the comparison fail if checkWiFiAdapter leaves its
    // argument unset.
    bool result = !on;
    QVERIFY(NetworkCtl::checkWiFiAdapter(result));
    QCOMPARE(result, on);
    QCOMPARE(tools_->runs("airport"), QStringList{"-I"});
}

void TestNetworkCtl::networkConnections() {
    const QString wifi = platform::kInterfaceTypeIEEE80211;
    // The five services cover one case each, and the checks below go by index, so the result must
    // keep this order. The first one has its type in lower case and must still be recognised as
    // Wi-Fi.
    configuration_->services = {
        service("wifi-scan", "ieee80211", "en1"), // powered, no link: scanned
        service("wifi-off", wifi, "en2"),         // not powered
        service("eth", platform::kInterfaceTypeEthernet, "en0"),
        service("ppp", "PPP", ""), // no interface name
        service("other", "Bond", "")};
    configuration_->store = {
        {"Setup:/Network/Interface/en1/AirPort", {{"PowerEnabled", true}}},
        {"Setup:/Network/Interface/en2/AirPort", {{"PowerEnabled", false}}},
        {"State:/Network/Interface/en0/Link", {{"Active", true}}},
        {"State:/Network/Service/eth/IPv4", {{"Addresses", QVariantList{"192.168.1.20"}}}},
        {"State:/Network/Service/ppp/IPv4", {{"Addresses", QVariantList{}}}}};
    tools_->setOutput("airport", "s",
                      "SSID BSSID RSSI\nhome 00:11:22:33:44:55 -50 6 Y DE WPA2(PSK/AES/AES)\n");

    const QList<NetworkConnection> all = NetworkCtl::getNetworkConnections(false);
    QCOMPARE(all.size(), 5);
    QCOMPARE(all.at(0).type, int(NetworkConnection::WiFi));
    QCOMPARE(all.at(0).bsdName, QString("en1"));
    // The powered adapter without a link is the case that needs a scan; the networks reported here
    // come from the prepared airport output.
    QVERIFY(all.at(0).powered && !all.at(0).linkActive && all.at(0).networksAvailable);
    QVERIFY(!all.at(1).powered && !all.at(1).networksAvailable);
    QCOMPARE(all.at(2).type, int(NetworkConnection::Other));
    // An Ethernet service has no power entry in the store and counts as powered.
    QVERIFY(all.at(2).powered && all.at(2).linkActive && all.at(2).hasIpv4Address);
    QCOMPARE(all.at(3).type, int(NetworkConnection::PPP));
    // PPP has no interface name to look up, so power, link and networks are taken as given. Its
    // address is still read from the store, and the empty list there counts as none.
    QVERIFY(all.at(3).powered && all.at(3).linkActive && all.at(3).networksAvailable);
    QVERIFY(!all.at(3).hasIpv4Address);
    // An unknown type without an interface name has nothing to look up either, but unlike PPP it
    // gets false throughout.
    QVERIFY(!all.at(4).powered && !all.at(4).linkActive && !all.at(4).networksAvailable);
    // Two Wi-Fi services, one scan: the adapter that is off is not scanned.
    QCOMPARE(tools_->runs("airport"), QStringList{"-s"});

    const QList<NetworkConnection> unscanned = NetworkCtl::getNetworkConnections(true);
    QVERIFY(!unscanned.at(0).networksAvailable);
    // The count is still 1 after the second call, so passing true skipped the scan, and
    // networksAvailable is then false even though networks are in range.
    QCOMPARE(tools_->runs("airport").size(), 1);

    // The address is cut to three colons, so the line no longer counts as a network.
    tools_->setOutput("airport", "s", "SSID BSSID\nhome 00:11:22:33\n");
    QVERIFY(!NetworkCtl::getNetworkConnections(false).at(0).networksAvailable);
    tools_->setOutput("airport", "s", "1:2:3:4:5:6\n");
    // The exit code does not matter: the output has five colons, and networks are reported in
    // spite of the failure.
    tools_->setExitCode("airport", "s", 2);
    QVERIFY(NetworkCtl::getNetworkConnections(false).at(0).networksAvailable);
}

void TestNetworkCtl::networkConnectionsWithoutStore() {
    configuration_->services = {service("eth", "Ethernet", "en0")};
    // The service is configured and would be listed. When the store, or later the preferences,
    // cannot be opened, the whole list comes back empty instead of partly filled.
    configuration_->storeFails = true;
    QTest::ignoreMessage(QtCriticalMsg, "ERROR NetworkCtl: Failed to get connections");
    QVERIFY(NetworkCtl::getNetworkConnections(false).isEmpty());
    configuration_->storeFails = false;
    configuration_->preferencesFails = true;
    QTest::ignoreMessage(QtCriticalMsg, "ERROR NetworkCtl: Failed to get connections");
    QVERIFY(NetworkCtl::getNetworkConnections(true).isEmpty());
}

void TestNetworkCtl::reachability_data() {
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<bool>("queryFails");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("internet");
    QTest::newRow("reachable") << 2u << false << true << true;
    // The two rules part here. A connection is enabled with further bits set, but the internet
    // check wants the flags to be exactly 2.
    QTest::newRow("reachable and more") << 0x10002u << false << true << false;
    // 6 is 2 + 4: reachable, but a connection would have to be set up first, and that cancels the
    // reachable bit for both rules.
    QTest::newRow("connection required") << 6u << false << false << false;
    QTest::newRow("zero") << 0u << false << false << false;
    QTest::newRow("other bit only") << 0x20000u << false << true << false;
    // The flags would pass, so the row shows that a failed query is not read as a result.
    QTest::newRow("query fails") << 2u << true << false << false;
}

void TestNetworkCtl::reachability() {
    QFETCH(quint32, flags);
    QFETCH(bool, queryFails);
    QFETCH(bool, enabled);
    QFETCH(bool, internet);
    // Both hosts get the same flags, so a row shows what the two rules make of one value.
    for (const QString& key : {QString("169.254.0.0:0"), NetworkSettings::internetProbeHost()}) {
        configuration_->reachability(key)->flags = flags;
        configuration_->reachability(key)->queryFails = queryFails;
    }
    QCOMPARE(NetworkCtl::isConnectionEnabled(), enabled);
    QCOMPARE(NetworkCtl::isInternetConnectionExisted(), internet);
    // A different failure from queryFails: here no reachability object can be had in the first
    // place. It overrides the flags set above, also in the rows that passed.
    configuration_->reachabilityFails = true;
    QVERIFY(!NetworkCtl::isConnectionEnabled());
    QVERIFY(!NetworkCtl::isInternetConnectionExisted());
}

void TestNetworkCtl::connectionSecured_data() {
    QTest::addColumn<QString>("firstType");
    QTest::addColumn<qint64>("wifiSecurity");
    QTest::addColumn<bool>("secured");
    QTest::addColumn<QString>("readable");
    // The Wi-Fi value 0 would mean an open network; for wired and PPP services it must be ignored.
    QTest::newRow("wired") << "Ethernet" << qint64(0) << true << "Wired connection";
    QTest::newRow("ppp") << "PPP" << qint64(0) << true << "PPP connection";
    QTest::newRow("wifi WPA2") << "IEEE80211" << qint64(4) << true << "WPA/2 wifi encryption";
    QTest::newRow("wifi WPA enterprise")
        << "IEEE80211" << qint64(7) << true << "WPA wifi encryption";
    // WEP is named as encryption but does not count as secured; of the Wi-Fi rows, those that map
    // to WPA or WPA2 do.
    QTest::newRow("wifi WEP") << "IEEE80211" << qint64(1) << false << "WEP wifi encryption";
    QTest::newRow("wifi open") << "IEEE80211" << qint64(0) << false << "Unencrypted wireless";
    // The value 5 maps to SecurityUnknown, and an unknown kind is treated like an open network:
    // not secured, and described as unencrypted.
    QTest::newRow("wifi personal") << "IEEE80211" << qint64(5) << false << "Unencrypted wireless";
}

void TestNetworkCtl::connectionSecured() {
    QFETCH(QString, firstType);
    QFETCH(qint64, wifiSecurity);
    QFETCH(bool, secured);
    QFETCH(QString, readable);
    tools_->setOutput("scutil", kGlobalCase, globalState("en0", kService));
    // Two services on the same interface: the first decides.
    configuration_->services = {service("first", firstType, "en0"),
                                service("second", "IEEE80211", "en0")};
    wlan_->interface = std::make_shared<FakeCoreWlan::Interface>();
    wlan_->interface->currentSecurity = wifiSecurity;
    QCOMPARE(NetworkCtl::isConnectionSecured(), secured);
    QCOMPARE(NetworkCtl::typeOfNetworkConnectionReadable(), readable);
}

void TestNetworkCtl::connectionSecuredWithoutPrimaryInterface() {
    tools_->setOutput("scutil", kGlobalCase, "<dictionary> {\n}\n");
    // One message for each repeated look. With the first attempt that makes 1 + 5 = 6 scutil runs,
    // the number checked below.
    for (int i = 0; i < 5; ++i) {
        QTest::ignoreMessage(
            QtDebugMsg, "NetworkCtl: isConnectionSecured() - check for primary interface again");
    }
    QVERIFY(!NetworkCtl::isConnectionSecured());
    QCOMPARE(tools_->runs("scutil").size(), 6);
    QCOMPARE(NetworkCtl::typeOfNetworkConnectionReadable(), QString("No connection"));

    // Now there is a primary interface, but no service uses en7. The interface was found, so no
    // repeat messages are expected, and the type is unknown instead of "No connection".
    tools_->setOutput("scutil", kGlobalCase, globalState("en7", kService));
    configuration_->services = {service("eth", "Ethernet", "en0")};
    QVERIFY(!NetworkCtl::isConnectionSecured());
    QCOMPARE(NetworkCtl::typeOfNetworkConnectionReadable(), QString("Unknown connection type"));
}

void TestNetworkCtl::getWifiStatus() {
    // Both arguments start with values that must not survive: without a Wi-Fi interface they are
    // reset to an empty name and SecurityNone, not left as they were.
    QString ssid = "stale";
    WirelessSecurity security = SecurityWPA2;
    NetworkCtl::getWifiStatus(ssid, security);
    QCOMPARE(ssid, QString());
    QCOMPARE(security, SecurityNone);

    wlan_->interface = std::make_shared<FakeCoreWlan::Interface>();
    // A network name may hold quotes, line breaks and non-ASCII letters, and it has to come back
    // unchanged, with no escaping or trimming.
    wlan_->interface->currentSsid = "Café \"net\"\nline";
    // 9 maps to SecurityWPA2. The previous call left SecurityNone, so the check sees that the
    // value was really written.
    wlan_->interface->currentSecurity = 9;
    NetworkCtl::getWifiStatus(ssid, security);
    QCOMPARE(ssid, QString("Café \"net\"\nline"));
    QCOMPARE(security, SecurityWPA2);
}

QTEST_GUILESS_MAIN(TestNetworkCtl)
#include "tst_network_ctl.moc"
