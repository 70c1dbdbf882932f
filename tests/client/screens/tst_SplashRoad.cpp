// The splash screen's start-up road in a real borderless window under Xvfb,
// against provider-api over HTTPS (account creation) and on the client's
// built-in probe host: the offline alert and its four answers, the account
// creation alert with Retry only, the road to the home screen with the
// credentials stored, "NOTIFICATION_APP_READY", the automatic update on later
// runs, and dragging the window by the splash image. Restart while connected
// stops the VPN first (the stand-in ovpncli through the real sudo) and
// restarts only when that worked; otherwise the user is told and the alert
// comes back.
#include "ApplicationTerminator.h"
#include "AppStorageManager.h"
#include "LocalString.h"
#include "NotificationCenter.h"
#include "NotificationService.h"
#include "ScreensFixture.h"
#include "ScreenShots.h"
#include "splash/SplashImage.h"
#include "splash/SplashVC.h"
#include "StandInStops.h"
#include "VpnStopNotice.h"
#include "ZRVPNManager.h"

using namespace screenstest;

class TestSplashRoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void onlineRoadStoresTheAccountAndOpensHome();
    void offlineAlertOffersFourAnswers();
    void offlineRetryProbesAgainAndQuitTerminates();
    void offlineRestartPostsAppRestartLater();
    void restartWhileConnectedStopsFirst_data();
    void restartWhileConnectedStopsFirst();
    void accountCreationFailureOffersRetryOnly_data();
    void accountCreationFailureOffersRetryOnly();
    void appReadyOpensHomeAndALaterOpenChangesNothing();
    void automaticUpdateOnlyAfterTheFirstRun_data();
    void automaticUpdateOnlyAfterTheFirstRun();
    void unknownAlertAnswerChangesNothing();
    void draggingTheImageMovesTheWindow();

private:
    void showSplash() {
        m_window.reset(new platform::Window(QSize(522, 319)));
        m_window->setContentView(new SplashVC);
        m_window->show();
    }
    SplashVC* splash() const { return qobject_cast<SplashVC*>(m_window->contentView()); }
    // The home in the window, and its first country list answered, so no
    // answer of this test reaches the next one.
    bool waitForHome() {
        const bool home = QTest::qWaitFor(
            [&] {
                return qobject_cast<HomeVC*>(m_window->contentView()) != nullptr && m_lists > 0;
            },
            20000);
        drainMainQueue();
        return home;
    }
    void goOffline() { m_probeHost.stop(); }
    void goOnline() { QVERIFY(m_probeHost.start(18080, QString())); }

    QTemporaryDir m_dir;
    QString m_pki;
    QString m_accounts;
    ProviderStandIn m_provider;
    ProviderStandIn m_probeHost;
    std::unique_ptr<ScreensBundle> m_bundle;
    std::unique_ptr<platform::Window> m_window;
    LogCapture m_log;
    int m_lists = 0;
};

void TestSplashRoad::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    prepareScreenTest();
    m_pki = makeTrustedPki(m_dir.path());
    QVERIFY(!m_pki.isEmpty());
    const QString data = m_dir.path() + QStringLiteral("/data.json");
    QVERIFY(writeFile(data, countriesData()));
    m_accounts = m_dir.path() + QStringLiteral("/accounts");
    QVERIFY(m_provider.start(
        0, m_pki, {QStringLiteral("--data"), data, QStringLiteral("--accounts"), m_accounts}));
    m_bundle.reset(new ScreensBundle(m_provider.url()));
    QVERIFY(m_bundle->installClient(
        QStringLiteral(VPN_SOURCE_DIR "/tests/client/engine/stand-in-ovpncli")));
    LocalString::setAppLanguageCode(QStringLiteral("en"));
    platform::NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("NOTIFICATION_CLUSTERS_LOADED"), this,
        [this](const platform::Notification&) { ++m_lists; });
}

void TestSplashRoad::init() {
    AppStorageManager* store = AppStorageManager::sharedManager();
    store->removeVpnCredentials();
    store->storeNotFirstRun(false);
    store->storeAutoupdate(false);
    store->storeVPNStatus(ZRVPNStatusDisconnected);
    QVERIFY(m_provider.setFault(QByteArray()));
    m_log.clear();
    m_lists = 0;
}

void TestSplashRoad::cleanup() {
    while (platform::Alert* alert = platform::Alert::current()) {
        alert->box()->reject();
        delete alert;
    }
    m_window.reset();
    ApplicationTerminator::setHandler(nullptr);
    m_probeHost.stop();
    drainMainQueue();
}

void TestSplashRoad::onlineRoadStoresTheAccountAndOpensHome() {
    goOnline();
    const int creations = m_provider.requestCount("create");
    showSplash();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 30000));
    QCOMPARE(m_window->styleMask(), int(platform::Window::Borderless));
    QVERIFY(splash()->backgroundImage()->animates());
    QCOMPARE(splash()->backgroundImage()->imageName(), QStringLiteral("splash"));
    QVERIFY(splash()->backgroundImage()->isPlaying());
    ScreenShots::save(m_window.get(), QStringLiteral("splash"));

    QVERIFY(waitForHome());
    QCOMPARE(m_provider.requestCount("create"), creations + 1);
    const VpnCredentials credentials = AppStorageManager::sharedManager()->getVpnCredentials();
    QVERIFY(!credentials.username.isEmpty());
    QVERIFY(!credentials.password.isEmpty());
    QCOMPARE(m_window->styleMask(), platform::Window::Titled | platform::Window::Closable |
                                        platform::Window::Miniaturizable);
    QCOMPARE(m_window->windowTitle(), LocalString::forKey(QStringLiteral("<app_name>")));
    const QStringList road{"|SplashVC| viewDidLoad", "|SplashVC| checkForUpdate",
                           "|SplashVC| registerVpn", "|SplashVC| registerVpn Success",
                           "|SplashVC| openHome.",   "|HomeVC| viewDidLoad"};
    int at = -1;
    const QStringList lines = m_log.lines();
    for (const QString& step : road) {
        const int next = lines.indexOf(step, at + 1);
        QVERIFY2(next > at, qPrintable(step));
        at = next;
    }
    for (const QString& line : lines) {
        QVERIFY2(!line.contains(credentials.password), "a log line holds the VPN password");
    }
    // The splash left the window: "NOTIFICATION_APP_READY" reaches it no more.
    m_log.clear();
    platform::NotificationCenter::defaultCenter()->post(QStringLiteral("NOTIFICATION_APP_READY"));
    drainMainQueue();
    QVERIFY(!m_log.contains(QStringLiteral("|SplashVC| NT_APP_READY")));
}

void TestSplashRoad::offlineAlertOffersFourAnswers() {
    goOffline();
    const int creations = m_provider.requestCount("create");
    showSplash();
    platform::Alert* alert = waitForAlert();
    QVERIFY(alert);
    QCOMPARE(alert->messageText(), QStringLiteral("Connection Error"));
    QCOMPARE(alert->informativeText(),
             QStringLiteral("It seems that your connection to our server is lost."));
    QCOMPARE(buttonTitles(alert), (QStringList{"Continue", "Retry", "Restart", "Quit"}));
    QVERIFY(m_log.contains(QStringLiteral("|SplashVC| checkConnection: No internet")));
    ScreenShots::saveScreen(QStringLiteral("offline-alert"));
    // Continue: the home at once, without an account.
    QVERIFY(press(alert, QStringLiteral("Continue")));
    QVERIFY(waitForHome());
    QCOMPARE(m_provider.requestCount("create"), creations);
    QVERIFY(AppStorageManager::sharedManager()->getVpnCredentials().username.isEmpty());
}

void TestSplashRoad::offlineRetryProbesAgainAndQuitTerminates() {
    goOffline();
    int terminations = 0;
    ApplicationTerminator::setHandler([&] { ++terminations; });
    showSplash();
    platform::Alert* alert = waitForAlert();
    QVERIFY(alert);
    QVERIFY(press(alert, QStringLiteral("Retry")));
    QVERIFY(QTest::qWaitFor([&] { return platform::Alert::current() == nullptr; }, 5000));
    alert = waitForAlert();
    QVERIFY(alert);
    QCOMPARE(m_log.count(QStringLiteral("|SplashVC| checkConnection: No internet")), 2);
    QVERIFY(press(alert, QStringLiteral("Quit")));
    QVERIFY(QTest::qWaitFor([&] { return terminations == 1; }, 5000));
    QVERIFY(qobject_cast<SplashVC*>(m_window->contentView()));
}

void TestSplashRoad::offlineRestartPostsAppRestartLater() {
    goOffline();
    int restarts = 0;
    QObject context;
    platform::NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("APP_RESTART"), &context,
        [&](const platform::Notification&) { ++restarts; });
    showSplash();
    platform::Alert* alert = waitForAlert();
    QVERIFY(alert);
    QVERIFY(press(alert, QStringLiteral("Restart")));
    drainMainQueue();
    QCOMPARE(restarts, 0);
    QVERIFY(QTest::qWaitFor([&] { return restarts == 1; }, 15000));
}

void TestSplashRoad::restartWhileConnectedStopsFirst_data() {
    QTest::addColumn<QByteArray>("failure");
    QTest::newRow("the stop works: restarted") << QByteArray();
    QTest::newRow("sudo refuses the stop: the alert again") << QByteArray("refuse");
}

void TestSplashRoad::restartWhileConnectedStopsFirst() {
    QFETCH(QByteArray, failure);
    QTemporaryDir control;
    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    const standin::StopSwitch stops(m_bundle->resources());
    QVERIFY(stops.set(failure));
    if (failure.isEmpty()) {
        QVERIFY(writeFile(control.filePath(QStringLiteral("release")), ""));
    }
    engine->startVPNConnectionWithConfigContent(
        QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n")
            .arg(control.filePath(QStringLiteral("release"))),
        QStringLiteral("Testland"));
    QTRY_COMPARE_WITH_TIMEOUT(int(AppStorageManager::sharedManager()->getVPNStatus()),
                              int(ZRVPNStatusConnected), 60000);
    NotificationService notifications({QStringLiteral("body")});
    QVERIFY(notifications.start());
    int restarts = 0;
    QObject context;
    platform::NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("APP_RESTART"), &context,
        [&](const platform::Notification&) { ++restarts; });

    goOffline();
    showSplash();
    platform::Alert* alert = waitForAlert();
    QVERIFY(alert);
    const QStringList answers = buttonTitles(alert);
    const int alerts = m_log.count(QStringLiteral("Show Error Alert: result: '2'."));
    QVERIFY(press(alert, QStringLiteral("Restart")));
    QTRY_COMPARE_WITH_TIMEOUT(m_log.count(QStringLiteral("Show Error Alert: result: '2'.")),
                              alerts + 1, 10000);
    if (failure.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return restarts == 1; }, ZRVPNManager::StopLimitMs + 30000));
        QCOMPARE(int(AppStorageManager::sharedManager()->getVPNStatus()),
                 int(ZRVPNStatusDisconnected));
        QCOMPARE(notifications.callCount(), 0);
    } else {
        // The run goes on: the same alert again, no restart, and the user is told.
        QTRY_COMPARE_WITH_TIMEOUT(notifications.callCount(), 1, ZRVPNManager::StopLimitMs + 30000);
        QCOMPARE(notifications.calls().first().body,
                 LocalString::forKey(VpnStopNotice::textKey(VpnStopNotice::Road::Restart)));
        alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(buttonTitles(alert), answers);
        QCOMPARE(restarts, 0);
        QCOMPARE(int(AppStorageManager::sharedManager()->getVPNStatus()),
                 int(ZRVPNStatusConnected));
        QCOMPARE(standin::clientsRunning().size(), 1);
        ScreenShots::saveScreen(QStringLiteral("restart-refused-alert-again"));
    }
    // The case's run ends.
    QVERIFY(stops.set(QByteArray()));
    QVERIFY(writeFile(control.filePath(QStringLiteral("release")), ""));
    engine->stopVPNConnectionAndWait();
    QTRY_VERIFY_WITH_TIMEOUT(standin::clientsRunning().isEmpty(), 60000);
}

void TestSplashRoad::accountCreationFailureOffersRetryOnly_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("server error") << R"({"op": "create", "status": 500, "body": "empty"})";
    QTest::newRow("answer without a password") << R"({"op": "create", "body": "missing-keys"})";
}

void TestSplashRoad::accountCreationFailureOffersRetryOnly() {
    QFETCH(QString, fault);
    goOnline();
    QVERIFY(m_provider.setFault(fault.toUtf8()));
    showSplash();
    platform::Alert* alert = waitForAlert();
    QVERIFY(alert);
    QCOMPARE(alert->messageText(), QStringLiteral("Connection Error"));
    QCOMPARE(alert->informativeText(),
             QStringLiteral("It seems that your connection to our server is lost.\nPlease fix "
                            "connection and try again.\nCode: 5"));
    QCOMPARE(buttonTitles(alert), QStringList{"Retry"});
    QVERIFY(m_log.lines().filter(QStringLiteral("|SplashVC| registerVpn FAILED: ")).size() == 1);
    QVERIFY(AppStorageManager::sharedManager()->getVpnCredentials().username.isEmpty());
    ScreenShots::saveScreen(QStringLiteral("account-alert"));

    // The fault goes; Retry creates the account and the road goes on home.
    QVERIFY(m_provider.setFault(QByteArray()));
    QVERIFY(press(alert, QStringLiteral("Retry")));
    QVERIFY(waitForHome());
    QVERIFY(!AppStorageManager::sharedManager()->getVpnCredentials().password.isEmpty());
}

void TestSplashRoad::appReadyOpensHomeAndALaterOpenChangesNothing() {
    goOffline();
    showSplash();
    platform::Alert* alert = waitForAlert();
    QVERIFY(alert);
    platform::NotificationCenter::defaultCenter()->post(QStringLiteral("NOTIFICATION_APP_READY"));
    QVERIFY(m_log.contains(QStringLiteral("|SplashVC| NT_APP_READY")));
    QVERIFY(waitForHome());
    QPointer<QWidget> home = m_window->contentView();
    // The alert's Continue belongs to a splash that has left the window.
    QVERIFY(press(alert, QStringLiteral("Continue")));
    drainMainQueue();
    QTest::qWait(100);
    drainMainQueue();
    QCOMPARE(m_window->contentView(), home.data());
}

void TestSplashRoad::automaticUpdateOnlyAfterTheFirstRun_data() {
    QTest::addColumn<bool>("notFirstRun");
    QTest::addColumn<bool>("autoupdate");
    QTest::addColumn<bool>("checks");
    QTest::newRow("first run, automatic update on") << false << true << false;
    QTest::newRow("later run, automatic update off") << true << false << false;
    QTest::newRow("later run, automatic update on") << true << true << true;
}

void TestSplashRoad::automaticUpdateOnlyAfterTheFirstRun() {
    QFETCH(bool, notFirstRun);
    QFETCH(bool, autoupdate);
    QFETCH(bool, checks);
    goOnline();
    AppStorageManager::sharedManager()->storeNotFirstRun(notFirstRun);
    AppStorageManager::sharedManager()->storeAutoupdate(autoupdate);
    showSplash();
    drainMainQueue();
    QVERIFY(m_log.contains(QStringLiteral("|SplashVC| checkForUpdate")));
    QCOMPARE(m_log.contains(QStringLiteral("|AppDelegate| Updater: Run Auto-Update on First-Run.")),
             checks);
    QVERIFY(waitForHome());
}

void TestSplashRoad::unknownAlertAnswerChangesNothing() {
    int continued = 0;
    m_log.clear();
    QVERIFY(!SplashVC::actOnAlertAnswer(
        SplashVC::OptionRestart, [&] { ++continued; }, SplashVC::Action(), false, true));
    QCOMPARE(continued, 0);
    QVERIFY(m_log.contains(QStringLiteral("Show Error Alert: FATAL ERROR: 'Unknown option - 2'.")));
    QVERIFY(SplashVC::actOnAlertAnswer(
        SplashVC::OptionContinue, [&] { ++continued; }, SplashVC::Action(), false, false));
    QCOMPARE(continued, 1);
}

void TestSplashRoad::draggingTheImageMovesTheWindow() {
    goOffline();
    showSplash();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 30000));
    SplashImage* image = splash()->backgroundImage();
    m_window->move(100, 100);
    QVERIFY(QTest::qWaitFor([&] { return m_window->pos() == QPoint(100, 100); }, 5000));
    const QPoint start(50, 40);
    QMouseEvent down(QEvent::MouseButtonPress, start, image->mapTo(m_window.get(), start),
                     image->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(image, &down);
    QVERIFY(image->mouseDownInTitle());
    const QPoint to = start + QPoint(30, 20);
    QMouseEvent move(QEvent::MouseMove, to, image->mapTo(m_window.get(), to),
                     image->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(image, &move);
    QVERIFY(QTest::qWaitFor([&] { return m_window->pos() == QPoint(130, 120); }, 5000));
}

QTEST_MAIN(TestSplashRoad)
#include "tst_SplashRoad.moc"
