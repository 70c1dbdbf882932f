#include "ConnectionChecker.h"
#include "FakeSystemConfiguration.h"
#include "NetworkSettings.h"
#include "StandInFolder.h"

#include <QtTest>

namespace {

// The flags follow the order a connection comes up: enabled, powered, link, networks seen,
// address. The rows below pass them by position.
NetworkConnection wifi(bool enabled, bool powered, bool link, bool networks, bool ip) {
    NetworkConnection c;
    c.type = NetworkConnection::WiFi;
    c.enabled = enabled;
    c.powered = powered;
    c.linkActive = link;
    c.networksAvailable = networks;
    c.hasIpv4Address = ip;
    return c;
}

// Power and available networks are fixed to true, so a wired row varies just what can differ for a
// cable.
NetworkConnection wired(bool enabled, bool link, bool ip) {
    NetworkConnection c;
    c.type = NetworkConnection::Other;
    c.enabled = enabled;
    c.powered = true;
    c.linkActive = link;
    c.networksAvailable = true;
    c.hasIpv4Address = ip;
    return c;
}

} // namespace

// Lets QVariant carry the list, which addColumn and QFETCH need for a column of this type.
Q_DECLARE_METATYPE(QList<NetworkConnection>)

class TestConnectionChecker : public QObject {
    Q_OBJECT
private slots:
    void physicalStateOf_data();
    void physicalStateOf();
    void currentPhysicalState();
};

void TestConnectionChecker::physicalStateOf_data() {
    QTest::addColumn<QList<NetworkConnection>>("connections");
    QTest::addColumn<bool>("internet");
    QTest::addColumn<int>("state");
    using L = QList<NetworkConnection>;
    QTest::newRow("nothing") << L() << false << int(NoInternetConnection);
    QTest::newRow("address and internet") << L{wired(true, true, true)} << true << int(Connected);
    QTest::newRow("address without internet")
        << L{wired(true, true, true)} << false << int(NoInternetConnection);
    // The Wi-Fi entry comes first in the list and is still outweighed, so the result does not
    // depend on the first connection.
    QTest::newRow("connected wins over Wi-Fi off")
        << L{wifi(true, false, false, false, false), wired(true, true, true)} << true
        << int(Connected);
    // Internet is reported here, but no connection has an address, so the state comes from the
    // Wi-Fi adapter and not from the flag.
    QTest::newRow("wifi powered, not associated, networks listed")
        << L{wifi(true, true, false, true, false)} << true << int(WirelessNetworksAvailable);
    QTest::newRow("wifi powered, not associated, no networks")
        << L{wifi(true, true, false, false, false)} << true << int(NoWirelessNetworks);
    QTest::newRow("networks available wins over no networks")
        << L{wifi(true, true, false, false, false), wifi(true, true, false, true, false)} << false
        << int(WirelessNetworksAvailable);
    QTest::newRow("wifi not powered")
        << L{wifi(true, false, false, false, false)} << false << int(WifiDisabled);
    // Power and visible networks do not help once the service is disabled; it counts as Wi-Fi off.
    QTest::newRow("wifi service disabled")
        << L{wifi(false, true, false, true, false)} << false << int(WifiDisabled);
    QTest::newRow("wired link without address")
        << L{wired(true, true, false)} << false << int(NoIpConfigured);
    QTest::newRow("wifi off wins over no address")
        << L{wired(true, true, false), wifi(true, false, false, false, false)} << false
        << int(WifiDisabled);
    // A disabled wired service is passed over. The same link on an enabled one gives
    // NoIpConfigured, as in the row "wired link without address".
    QTest::newRow("wired disabled with link")
        << L{wired(false, true, false)} << false << int(NoInternetConnection);
    QTest::newRow("wired without link")
        << L{wired(true, false, false)} << false << int(NoInternetConnection);
    QTest::newRow("wifi associated without address")
        << L{wifi(true, true, true, true, false)} << false << int(NoIpConfigured);
}

void TestConnectionChecker::physicalStateOf() {
    QFETCH(QList<NetworkConnection>, connections);
    QFETCH(bool, internet);
    QFETCH(int, state);
    QCOMPARE(int(ConnectionChecker::physicalStateOf(connections, internet)), state);
}

void TestConnectionChecker::currentPhysicalState() {
    StandInFolder tools;
    FakeSystemConfiguration configuration;
    platform::SystemConfiguration::setInstance(&configuration);
    configuration.services = {{"wifi", "Wi-Fi", "IEEE80211", "en1", true}};
    configuration.store = {{"Setup:/Network/Interface/en1/AirPort", {{"PowerEnabled", true}}}};
    tools.setOutput("airport", "s", "SSID BSSID\nhome 00:11:22:33:44:55 -50\n");
    // ignoreMessage has to come before the call that logs; the test fails if the announced message
    // does not appear.
    QTest::ignoreMessage(QtDebugMsg, "ConnectionPhysicalState - WirelessNetworksAvailable");
    QCOMPARE(ConnectionChecker::currentPhysicalState(), WirelessNetworksAvailable);

    // Link and address are added to the powered adapter. Together with the reachable probe host
    // below they lift the state to Connected.
    configuration.store.insert("State:/Network/Interface/en1/Link", {{"Active", true}});
    configuration.store.insert("State:/Network/Service/wifi/IPv4",
                               {{"Addresses", QVariantList{"10.1.1.2"}}});
    configuration.reachability(NetworkSettings::internetProbeHost())->flags = 2;
    QTest::ignoreMessage(QtDebugMsg, "ConnectionPhysicalState - Connected");
    QCOMPARE(ConnectionChecker::currentPhysicalState(), Connected);

    // The earlier entries stay in place, so the drop to NoInternetConnection comes from the
    // failing store alone.
    configuration.storeFails = true;
    QTest::ignoreMessage(QtCriticalMsg, "ERROR NetworkCtl: Failed to get connections");
    QTest::ignoreMessage(QtDebugMsg, "ConnectionPhysicalState - NoInternetConnection");
    QCOMPARE(ConnectionChecker::currentPhysicalState(), NoInternetConnection);
    // The fake lives in this function, so the global pointer is cleared before it goes out of
    // scope.
    platform::SystemConfiguration::setInstance(nullptr);
}

QTEST_GUILESS_MAIN(TestConnectionChecker)
#include "tst_connection_checker.moc"
