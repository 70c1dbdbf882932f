/*
 * Checks the Linux forms of the network platform interfaces against the real state of the machine,
 * so the expected values hold only where the environment provides them. Each slot builds its own
 * platform object and shares no state with the others. Two slots look at the machine first and
 * skip when a default route or a wireless interface would make their expectations wrong; the other
 * two have no such guard. The reachability slot also needs an event loop for its wait, which the
 * core application made by QTEST_GUILESS_MAIN allows.
 */
#include "LinuxCoreWlan.h"
#include "LinuxSystemConfiguration.h"

#include <QNetworkInterface>
#include <QtTest>

// The Linux stand-ins read the machine; the test environment's private
// network namespace has only its loopback up.
class TestLinuxPlatform : public QObject {
    Q_OBJECT
private slots:
    void servicesLeaveLoopbackOut();
    void loopbackOnlyIsNotReachable();
    void storeAnswersPerInterface();
    void noWirelessInterface();
};

void TestLinuxPlatform::servicesLeaveLoopbackOut() {
    platform::LinuxSystemConfiguration configuration;
    const auto preferences = configuration.createPreferences("SystemConfiguration");
    QVERIFY(preferences);
    // An empty list passes too: the checks bind only the services that are listed.
    for (const platform::NetworkService& service : preferences->copyAllServices()) {
        QVERIFY(service.bsdName != "lo");
        QCOMPARE(service.serviceID, service.bsdName);
    }
}

void TestLinuxPlatform::loopbackOnlyIsNotReachable() {
    platform::LinuxSystemConfiguration configuration;
    if (platform::LinuxSystemConfiguration::hasDefaultRoute()) {
        QSKIP("needs the test environment's network namespace");
    }
    // 99 is not the expected result, so the comparison with 0 proves that getFlags wrote the
    // value.
    quint32 flags = 99;
    auto host = configuration.createReachabilityWithName("www.example.com");
    QVERIFY(host);
    QVERIFY(host->getFlags(&flags));
    QCOMPARE(flags, 0u);
    QVERIFY(!configuration.createReachabilityWithName(QString()));
    QVERIFY(!configuration.createReachabilityWithAddress(QHostAddress(), 0));

    bool called = false;
    auto local = configuration.createReachabilityWithAddress(QHostAddress("169.254.0.0"), 0);
    QVERIFY(local->getFlags(&flags));
    QCOMPARE(flags, 0u);
    // The lambda holds a reference to called, which is declared before local and so outlives it.
    // Scheduling alone must not report the current flags: nothing changes during the 100 ms in
    // which qWait runs the event loop.
    QVERIFY(local->setCallback([&](quint32) { called = true; }));
    QVERIFY(local->scheduleWithRunLoop());
    QTest::qWait(100);
    QVERIFY(local->unscheduleFromRunLoop());
    QVERIFY(!called);
}

void TestLinuxPlatform::storeAnswersPerInterface() {
    platform::LinuxSystemConfiguration configuration;
    const auto store = configuration.createDynamicStore("ZMR");
    QCOMPARE(store->copyValue("State:/Network/Interface/lo/Link").value("Active").toBool(), true);
    QCOMPARE(store->copyValue("State:/Network/Service/lo/IPv4").value("Addresses").toList(),
             QVariantList{"127.0.0.1"});
    // A key with nothing behind it gives an empty map rather than an error: lo is not wireless,
    // and nosuch0 does not exist.
    QVERIFY(store->copyValue("Setup:/Network/Interface/lo/AirPort").isEmpty());
    QVERIFY(store->copyValue("State:/Network/Interface/nosuch0/Link").isEmpty());
    QVERIFY(store->copyValue("State:/Network/Global/IPv4").isEmpty());
}

void TestLinuxPlatform::noWirelessInterface() {
    platform::LinuxCoreWlan wlan;
    if (wlan.defaultInterface()) {
        QSKIP("the machine has a wireless interface");
    }
    // Adding and removing an observer must work with no wireless interface present; the token from
    // the first call is what the second one takes.
    const int token = wlan.addSsidChangeObserver([] {});
    wlan.removeSsidChangeObserver(token);
}

QTEST_GUILESS_MAIN(TestLinuxPlatform)
#include "tst_linux_platform.moc"
