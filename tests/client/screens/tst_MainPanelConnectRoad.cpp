// The connect road of the main panel in a real window, against provider-api
// over HTTPS and the engine starting an OpenVPN client stand-in through the
// real sudo: connect and disconnect, the configuration alert with Retry and
// Cancel, Cancel while the configuration is on its way, a stop left over from
// an earlier run, a disconnect that fails, and the country-list alert at start.
#include "AppStorageManager.h"
#include "clusters/ClustersVC.h"
#include "ImageButton.h"
#include "ImageView.h"
#include "LocalString.h"
#include "NotificationCenter.h"
#include "ScreensFixture.h"
#include "ScreenShots.h"
#include "StandInStops.h"
#include "ZRVPNManager.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>

using namespace screenstest;
using standin::clientsRunning;
using standin::stopCommandsRunning;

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
    void windowOfARestartShowsTheRun();
    void runOfAnEarlierStartThatStaysIsShownAsSuch();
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
    // The connected time the state line shows, -1 when it shows none.
    int clockSeconds() const {
        const QString text = m_home->panel()->labelState()->text();
        static const QRegularExpression clock(QStringLiteral("(\\d+):(\\d\\d):(\\d\\d)$"));
        const QRegularExpressionMatch match = clock.match(text);
        return match.hasMatch() ? match.captured(1).toInt() * 3600 +
                                      match.captured(2).toInt() * 60 + match.captured(3).toInt()
                                : -1;
    }
    QString resources() const { return m_bundle->resources(); }
    // The case's stand-in clients end on their stop once this file is there.
    QString releasePath() const { return m_control->path() + QStringLiteral("/release"); }
    // Lets every held "--stop" of the stand-in go, and waits for their end.
    bool releaseStops() {
        return standin::StopSwitch(resources()).releaseAll([] {
            return engine()->stopCommandLingers();
        });
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_control;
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
    m_control.reset(new QTemporaryDir);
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
    writeFile(releasePath(), "");
    QVERIFY(releaseStops());
    if (AppStorageManager::sharedManager()->getVPNStatus() != ZRVPNStatusDisconnected ||
        engine()->earlierRunMayBeAlive()) {
        engine()->stopVPNConnectionAndWait();
    }
    QTRY_VERIFY_WITH_TIMEOUT(clientsRunning().isEmpty(), 60000);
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

    // Cancel: nothing was started, so the panel is disconnected again and
    // Connect connects.
    QVERIFY(press(alert, QStringLiteral("Cancel")));
    QVERIFY(waitForLook(QStringLiteral("Connect")));
    QVERIFY(!panel->isConnecting());
    QVERIFY(panel->loadingOverlay()->isHidden());
    QVERIFY(!m_log.contains(QStringLiteral("VPN State: 2")));
    QVERIFY(!m_log.contains(QStringLiteral("VPN State: 5")));
    ScreenShots::save(m_home->window(), QStringLiteral("configuration-alert-cancelled"));
    QVERIFY(m_provider.setFault(standInConfigFault()));
    clickConnect();
    QVERIFY(waitForLook(QStringLiteral("Disconnect")));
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
    const QString release = releasePath();
    const standin::StopSwitch stops(resources());
    QVERIFY(stops.set("refuse"));
    QVERIFY(m_provider.setFault(
        standInConfigFault(QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n").arg(release))));
    HomeMainPanelVC* panel = m_home->panel();
    clickConnect();
    QVERIFY(waitForLook(QStringLiteral("Disconnect")));
    // The run has been connected for two seconds.
    QVERIFY(QTest::qWaitFor([&] { return engine()->connectedSeconds() >= 2; }, 30000));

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
    // The same run, so its clock goes on from its own connect time.
    QVERIFY2(clockSeconds() >= 2, qPrintable(panel->labelState()->text()));
    ScreenShots::save(m_home->window(), QStringLiteral("disconnect-failed-still-connected"));

    // Disconnect again, with the stop allowed: the client ends once let go.
    QVERIFY(stops.set(QByteArray()));
    clickConnect();
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnecting);
    QVERIFY(writeFile(release, ""));
    QVERIFY(waitForLook(QStringLiteral("Connect")));
    QVERIFY(QTest::qWaitFor([&] { return m_log.contains(QStringLiteral("VPN State: 1")); }, 30000));
    QCOMPARE(panel->labelVirtualLocation()->text(), QStringLiteral("---"));
}

// The window that comes while a run is on (APP_RESTART builds a new one)
// shows that run: connected, with its own connected time and country, and
// the country list covered; a choice in the list does not change the run's
// country, and Disconnect ends it.
void TestMainPanelConnectRoad::windowOfARestartShowsTheRun() {
    QVERIFY(m_provider.setFault(standInConfigFault()));
    clickConnect();
    QVERIFY(waitForLook(QStringLiteral("Disconnect")));
    QVERIFY(QTest::qWaitFor([&] { return engine()->connectedSeconds() >= 2; }, 30000));

    m_home->drop();
    drainMainQueue();
    m_home.reset(new HomeWindow);
    QVERIFY(QTest::qWaitForWindowExposed(m_home->window(), 30000));
    QVERIFY(m_home->waitForFirstList());
    HomeMainPanelVC* panel = m_home->panel();
    QVERIFY(waitForLook(QStringLiteral("Disconnect")));
    QVERIFY2(clockSeconds() >= 2, qPrintable(panel->labelState()->text()));
    QCOMPARE(panel->labelVirtualLocation()->text(), QStringLiteral("Testland"));
    auto* list = m_home->home()->findChild<ClustersVC*>();
    QVERIFY(list);
    QVERIFY(list->loadingOverlay()->isVisible());
    ScreenShots::save(m_home->window(), QStringLiteral("restart-window-connected"));
    // The list's own choice, or one posted later, leaves the run's country.
    for (const ZRVPNCountryPtr& country : engine()->availableCountries()) {
        if (country->countryName() == QLatin1String("Otherland")) {
            platform::NotificationCenter::defaultCenter()->post(
                QStringLiteral("NT_CLUSTERS_SELECT"),
                {{QStringLiteral("currentCountry"), QVariant::fromValue(country)}});
        }
    }
    drainMainQueue();
    QCOMPARE(engine()->currentCountry()->countryName(), QStringLiteral("Testland"));

    clickConnect();
    QVERIFY(waitForLook(QStringLiteral("Connect")));
    QVERIFY(m_log.contains(QStringLiteral("VPN State: 1")));
}

// At start, a run that an earlier start left up could not be ended: the
// window says so (never "Connect" with the tunnel up), and its button tries
// the stop again; once that works, Connect connects, one client only.
void TestMainPanelConnectRoad::runOfAnEarlierStartThatStaysIsShownAsSuch() {
    const QString release = releasePath();
    const QString config = m_control->path() + QStringLiteral("/earlier.ovpn");
    QVERIFY(writeFile(
        config, QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n").arg(release).toUtf8()));
    QProcess earlier;
    earlier.setProcessChannelMode(QProcess::MergedChannels);
    earlier.start(QStringLiteral("/usr/bin/sudo"),
                  {QStringLiteral("-n"), resources() + QStringLiteral("/ovpncli"), config});
    QVERIFY(earlier.waitForStarted(60000));
    QVERIFY(QTest::qWaitFor([&] { return earlier.readAll().contains("CONNECTED"); }, 60000));
    AppStorageManager::sharedManager()->storeVPNStatus(ZRVPNStatusConnected);
    QVERIFY(standin::StopSwitch(resources()).set("refuse"));

    // As the application's launch settles it.
    bool settled = false;
    QVERIFY(engine()->settleEarlierRun([&](ZRVPNManager::StopOutcome) { settled = true; }));
    QVERIFY(QTest::qWaitFor([&] { return settled; }, ZRVPNManager::StopLimitMs + 30000));
    HomeMainPanelVC* panel = m_home->panel();
    QVERIFY(waitForLook(QStringLiteral("Disconnect")));
    QCOMPARE(panel->labelState()->text(),
             LocalString::forKey(QStringLiteral("vpn_earlier_start_on")));
    QVERIFY(!m_log.contains(QStringLiteral("VPN State: 1")));
    QVERIFY(panel->buttonConnect()->isEnabled());
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(panel->buttonConnect());
    QVERIFY(button);
    QCOMPARE(button->text(QAccessible::Name), LocalString::forKey(QStringLiteral("Disconnect")));
    ScreenShots::save(m_home->window(), QStringLiteral("earlier-start-still-on"));

    // Its button tries the stop again; it still fails, and the window stays so.
    m_log.clear();
    clickConnect();
    QVERIFY(QTest::qWaitFor([&] { return m_log.contains(QStringLiteral("VPN State: 5")); }, 30000));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_log.contains(QStringLiteral("|HomeMainPanelVC| setEarlierRunOn")) &&
                   panel->labelState()->text() ==
                       LocalString::forKey(QStringLiteral("vpn_earlier_start_on"));
        },
        ZRVPNManager::StopLimitMs + 30000));
    QVERIFY(!m_log.contains(QStringLiteral("VPN State: 1")));
    QCOMPARE(clientsRunning().size(), 1);

    // The stop works: the earlier run ends, then Connect connects.
    QVERIFY(writeFile(release, ""));
    QVERIFY(releaseStops());
    clickConnect();
    QVERIFY(waitForLook(QStringLiteral("Connect")));
    QTRY_COMPARE_WITH_TIMEOUT(earlier.state(), QProcess::NotRunning, 60000);
    QVERIFY(clientsRunning().isEmpty());
    QVERIFY(m_provider.setFault(standInConfigFault()));
    clickConnect();
    QVERIFY(waitForLook(QStringLiteral("Disconnect")));
    QCOMPARE(clientsRunning().size(), 1);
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
