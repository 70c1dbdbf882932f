// The connect road of the main panel in a real window, against provider-api
// over HTTPS and the engine starting an OpenVPN client stand-in through the
// real sudo: connect and disconnect, the configuration alert with Retry and
// Cancel, Cancel while the configuration is on its way, a stop left over from
// an earlier run, a disconnect that fails, and the country-list alert at start.
#include "AppStorageManager.h"
#include "ImageButton.h"
#include "ImageView.h"
#include "LocalString.h"
#include "NotificationCenter.h"
#include "ScreensFixture.h"
#include "ScreenShots.h"
#include "ZRVPNManager.h"

#include <QJsonDocument>
#include <QLabel>

using namespace screenstest;

namespace {

ZRVPNManager* engine() {
    return ZRVPNManager::sharedManager();
}

// A configuration that the stand-in plays: it reports the connection and stays.
QByteArray
standInConfigFault(const QString& script = QStringLiteral("say CONNECTED\nsleep 120\n")) {
    const QJsonObject answer{
        {"ovpn", script}, {"serverAddress", "10.8.77.1"}, {"serverPort", 1194}};
    const QJsonObject fault{
        {"op", "serverovpn"},
        {"body", "raw:" + QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))}};
    return QJsonDocument(fault).toJson(QJsonDocument::Compact);
}

} // namespace

class TestMainPanelConnectRoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void connectAndDisconnect();
    void configurationFailureAlertRetryAndCancel();
    void cancelWhileTheConfigurationIsOnItsWay();
    void storedConnectedStateMakesTheFirstClickAStop();
    void failedDisconnectShowsTheConnectionStillUp();
    void countryListFailureAlertAtStart();

private:
    bool waitForTitle(const QString& key) {
        return QTest::qWaitFor(
            [&] { return m_home->panel()->buttonConnect()->text() == LocalString::forKey(key); },
            30000);
    }
    // The look's title and the button's state, after all the look's queued steps.
    bool waitForLook(const QString& key, bool enabled = true) {
        const bool shown =
            waitForTitle(key) &&
            QTest::qWaitFor(
                [&] { return m_home->panel()->buttonConnect()->isEnabled() == enabled; }, 10000);
        drainMainQueue();
        return shown;
    }
    void clickConnect() { QTest::mouseClick(m_home->panel()->buttonConnect(), Qt::LeftButton); }

    QTemporaryDir m_dir;
    ProviderStandIn m_provider;
    ProviderStandIn m_probeHost;
    std::unique_ptr<ScreensBundle> m_bundle;
    std::unique_ptr<HomeWindow> m_home;
    LogCapture m_log;
};

void TestMainPanelConnectRoad::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    prepareScreenTest();
    const QString pki = makeTrustedPki(m_dir.path());
    QVERIFY(!pki.isEmpty());
    const QString data = m_dir.path() + QStringLiteral("/data.json");
    QVERIFY(writeFile(data, countriesData()));
    QVERIFY(m_provider.start(0, pki, {QStringLiteral("--data"), data}));
    QVERIFY(m_probeHost.start(18080, QString()));
    m_bundle.reset(new ScreensBundle(m_provider.url()));
    QVERIFY(m_bundle->installClient(QStringLiteral(STAND_IN_OVPNCLI)));
    LocalString::setAppLanguageCode(QStringLiteral("en"));
    AppStorageManager::sharedManager()->storeVPNCredentials(QStringLiteral("screen-user"),
                                                            QStringLiteral("screen-password"));
}

void TestMainPanelConnectRoad::init() {
    QVERIFY(m_provider.setFault(QByteArray()));
    AppStorageManager::sharedManager()->storeVPNStatus(ZRVPNStatusDisconnected);
    engine()->setCurrentCountry(ZRVPNCountryPtr());
    m_home.reset(new HomeWindow);
    QVERIFY(QTest::qWaitForWindowExposed(m_home->window(), 30000));
    QVERIFY(m_home->waitForFirstList());
    QVERIFY(waitForLook(QStringLiteral("Connect")));
    m_log.clear();
}

void TestMainPanelConnectRoad::cleanup() {
    while (platform::Alert* alert = platform::Alert::current()) {
        alert->box()->reject();
        delete alert;
    }
    if (AppStorageManager::sharedManager()->getVPNStatus() != ZRVPNStatusDisconnected) {
        engine()->stopVPNConnectionAndWait();
    }
    m_home.reset();
    drainMainQueue();
}

void TestMainPanelConnectRoad::connectAndDisconnect() {
    QVERIFY(m_provider.setFault(standInConfigFault()));
    HomeMainPanelVC* panel = m_home->panel();
    QCOMPARE(engine()->currentCountry()->countryName(), QStringLiteral("Testland"));
    const int requests = m_provider.requestCount("serverovpn");
    clickConnect();
    QVERIFY(waitForTitle(QStringLiteral("Disconnect")));
    QCOMPARE(m_provider.requestCount("serverovpn"), requests + 1);
    QVERIFY(m_log.contains(QStringLiteral("VPN State: 2")));
    QVERIFY(m_log.contains(QStringLiteral("VPN State: 3")));
    QVERIFY(m_log.contains(QStringLiteral("Connected to Testland, Europe")));
    QCOMPARE(panel->labelVirtualLocation()->text(), QStringLiteral("Testland"));
    QCOMPARE(panel->labelVirtualIpAddress()->text(), QStringLiteral("10.8.77.1"));
    QVERIFY(panel->mapLocationView(MainPanelRules::Region::Eu)->isVisible());
    QVERIFY(QTest::qWaitFor(
        [&] { return panel->labelState()->text() == QLatin1String("Connected: 00:00:01"); },
        10000));
    ScreenShots::save(m_home->window(), QStringLiteral("connected"));

    // The stop returns at once; a second press while it runs starts nothing.
    clickConnect();
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnecting);
    clickConnect();
    QVERIFY(waitForLook(QStringLiteral("Connect")));
    QCOMPARE(m_provider.requestCount("serverovpn"), requests + 1);
    QVERIFY(m_log.contains(QStringLiteral("VPN State: 5")));
    QVERIFY(m_log.contains(QStringLiteral("VPN State: 1")));
    QCOMPARE(panel->labelVirtualLocation()->text(), QStringLiteral("---"));
    QCOMPARE(panel->labelState()->text(), QString());
    // The list gave its choice back after the stop cleared it.
    QCOMPARE(engine()->currentCountry()->countryName(), QStringLiteral("Testland"));
}

void TestMainPanelConnectRoad::configurationFailureAlertRetryAndCancel() {
    QVERIFY(m_provider.setFault(R"({"op": "serverovpn", "status": 500, "body": "empty"})"));
    HomeMainPanelVC* panel = m_home->panel();
    const int requests = m_provider.requestCount("serverovpn");
    clickConnect();
    platform::Alert* alert = waitForAlert();
    QVERIFY(alert);
    QCOMPARE(alert->messageText(), QStringLiteral("Error"));
    QCOMPARE(alert->informativeText(),
             LocalString::forKey(QStringLiteral("installing_vpn_configuration_failed")));
    QCOMPARE(buttonTitles(alert), (QStringList{"Retry", "Cancel"}));
    QCOMPARE(panel->buttonConnect()->text(), QStringLiteral("Cancel"));
    QVERIFY(panel->isConnecting());
    ScreenShots::saveScreen(QStringLiteral("configuration-alert"));

    // Retry: the connecting look again and a fresh request.
    QVERIFY(press(alert, QStringLiteral("Retry")));
    QVERIFY(m_log.contains(QStringLiteral("Retry")));
    alert = waitForAlert();
    QVERIFY(alert);
    QCOMPARE(m_provider.requestCount("serverovpn"), requests + 2);
    QCOMPARE(m_log.count(QStringLiteral("|HomeMainPanelVC| setConnecting")), 2);

    // Cancel: the connecting look stays; the button, titled Cancel, stops.
    QVERIFY(press(alert, QStringLiteral("Cancel")));
    drainMainQueue();
    QVERIFY(panel->isConnecting());
    QCOMPARE(panel->buttonConnect()->text(), QStringLiteral("Cancel"));
    QVERIFY(!m_log.contains(QStringLiteral("VPN State: 2")));
    clickConnect();
    QVERIFY(waitForLook(QStringLiteral("Connect")));
    QVERIFY(!panel->isConnecting());
    QVERIFY(m_log.contains(QStringLiteral("VPN State: 5")));
}

void TestMainPanelConnectRoad::cancelWhileTheConfigurationIsOnItsWay() {
    QVERIFY(m_provider.setFault(R"({"op": "serverovpn", "delayMs": 2500})"));
    HomeMainPanelVC* panel = m_home->panel();
    const int answered = m_provider.requestCount("serverovpn");
    clickConnect();
    QVERIFY(waitForTitle(QStringLiteral("Cancel")));
    clickConnect();
    QVERIFY(waitForLook(QStringLiteral("Connect")));
    // Another country is chosen before the late answer comes.
    ZRVPNCountryPtr other;
    for (const ZRVPNCountryPtr& country : engine()->availableCountries()) {
        if (country->countryName() == QLatin1String("Otherland")) {
            other = country;
        }
    }
    QVERIFY(other);
    platform::NotificationCenter::defaultCenter()->post(
        QStringLiteral("NT_CLUSTERS_SELECT"),
        {{QStringLiteral("currentCountry"), QVariant::fromValue(other)}});
    QVERIFY(
        QTest::qWaitFor([&] { return m_provider.requestCount("serverovpn") > answered; }, 20000));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_log.contains(QStringLiteral("|HomeMainPanelVC| configuration answer dropped"));
        },
        10000));
    drainMainQueue();
    // Nothing was started, for neither country.
    QVERIFY(!m_log.contains(QStringLiteral("VPN State: 2")));
    QVERIFY(other->ovpn().isEmpty());
    QCOMPARE(panel->buttonConnect()->text(), QStringLiteral("Connect"));
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnected);
}

void TestMainPanelConnectRoad::storedConnectedStateMakesTheFirstClickAStop() {
    AppStorageManager::sharedManager()->storeVPNStatus(ZRVPNStatusConnected);
    const int requests = m_provider.requestCount("serverovpn");
    clickConnect();
    QVERIFY(QTest::qWaitFor([&] { return m_log.contains(QStringLiteral("VPN State: 1")); }, 30000));
    QVERIFY(m_log.contains(QStringLiteral("VPN State: 5")));
    QVERIFY(waitForLook(QStringLiteral("Connect")));
    QCOMPARE(m_provider.requestCount("serverovpn"), requests);
}

void TestMainPanelConnectRoad::failedDisconnectShowsTheConnectionStillUp() {
    // The client ends only once the test lets it; sudo refuses the stop.
    const QString release = m_dir.path() + QStringLiteral("/release");
    const QString stopFailure = m_bundle->resources() + QStringLiteral("/stand-in-stop");
    QVERIFY(writeFile(stopFailure, "refuse"));
    QVERIFY(m_provider.setFault(
        standInConfigFault(QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n").arg(release))));
    HomeMainPanelVC* panel = m_home->panel();
    clickConnect();
    QVERIFY(waitForLook(QStringLiteral("Disconnect")));

    clickConnect();
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnecting);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_log.contains(QStringLiteral(
                "|ZRVPNManager| The OpenVPN client still runs after the failed disconnect: the "
                "connection stays as it is."));
        },
        60000));
    // The connected look again, never the disconnected one: the tunnel is up.
    QVERIFY(waitForLook(QStringLiteral("Disconnect")));
    QVERIFY(!m_log.contains(QStringLiteral("VPN State: 1")));
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusConnected);
    QCOMPARE(panel->labelVirtualLocation()->text(), QStringLiteral("Testland"));
    QVERIFY(QTest::qWaitFor(
        [&] { return panel->labelState()->text().startsWith(QLatin1String("Connected: ")); },
        10000));
    ScreenShots::save(m_home->window(), QStringLiteral("disconnect-failed-still-connected"));

    // Disconnect again, with the stop allowed: the client ends once let go.
    QVERIFY(QFile::remove(stopFailure));
    clickConnect();
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnecting);
    QVERIFY(writeFile(release, ""));
    QVERIFY(waitForLook(QStringLiteral("Connect")));
    QVERIFY(QTest::qWaitFor([&] { return m_log.contains(QStringLiteral("VPN State: 1")); }, 30000));
    QCOMPARE(panel->labelVirtualLocation()->text(), QStringLiteral("---"));
}

void TestMainPanelConnectRoad::countryListFailureAlertAtStart() {
    m_home.reset();
    QVERIFY(m_provider.setFault(R"({"op": "serverlist", "status": 500, "body": "empty"})"));
    engine()->setCurrentCountry(ZRVPNCountryPtr());
    m_home.reset(new HomeWindow);
    platform::Alert* alert = waitForAlert();
    QVERIFY(alert);
    QCOMPARE(alert->messageText(), QStringLiteral("Error"));
    QCOMPARE(alert->informativeText(),
             LocalString::forKey(QStringLiteral("vpn_setup_failed_check_internet")));
    QCOMPARE(buttonTitles(alert), (QStringList{"Retry", "Cancel"}));
    QVERIFY(m_provider.setFault(QByteArray()));
    QVERIFY(press(alert, QStringLiteral("Retry")));
    QVERIFY(QTest::qWaitFor(
        [&] { return m_log.contains(QStringLiteral("|HomeMainPanelVC| Retry initVPN")); }, 5000));
    // The list came: the virtual labels of a disconnected panel, and a country to connect to.
    QVERIFY(QTest::qWaitFor(
        [&] { return m_home->panel()->labelVirtualLocation()->text() == QLatin1String("- - -"); },
        20000));
    QVERIFY(QTest::qWaitFor([&] { return m_home->panel()->buttonConnect()->isEnabled(); }, 20000));
}

QTEST_MAIN(TestMainPanelConnectRoad)
#include "tst_MainPanelConnectRoad.moc"
