// The main panel's internet watch against the real provider-api: the service
// (over HTTPS) and the client's built-in probe host go away and come back; the
// real location disappears within a pass and reappears, and a panel that is
// neither connected nor connecting asks for the country list again.
#include "AppStorageManager.h"
#include "ImageView.h"
#include "LocalString.h"
#include "ScreensFixture.h"
#include "ScreenShots.h"
#include "ZRVPNManager.h"

#include <QLabel>

using namespace screenstest;

class TestMainPanelInternetWatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void realLocationFollowsTheConnection_data();
    void realLocationFollowsTheConnection();
    void realLocationFromTheLookup();

private:
    bool realLocationShown(bool shown) {
        return QTest::qWaitFor(
            [&] {
                HomeMainPanelVC* panel = m_home->panel();
                return panel->labelLocation()->isVisible() == shown &&
                       panel->labelIpAddress()->isVisible() == shown &&
                       panel->locationFlag()->isVisible() == shown;
            },
            20000);
    }
    bool startProviders() {
        return m_provider.start(m_port, m_pki, {QStringLiteral("--data"), m_data}) &&
               m_probeHost.start(18080, QString());
    }

    QTemporaryDir m_dir;
    QString m_pki;
    QString m_data;
    int m_port = 0;
    ProviderStandIn m_provider;
    ProviderStandIn m_probeHost;
    std::unique_ptr<ScreensBundle> m_bundle;
    std::unique_ptr<HomeWindow> m_home;
};

void TestMainPanelInternetWatch::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    // Country names in the user's locale.
    qputenv("LC_ALL", "C.UTF-8");
    prepareScreenTest();
    m_pki = makeTrustedPki(m_dir.path());
    QVERIFY(!m_pki.isEmpty());
    m_data = m_dir.path() + QStringLiteral("/data.json");
    QVERIFY(writeFile(m_data, countriesData()));
    QVERIFY(startProviders());
    // Restarted on the same port, as the same service comes back.
    m_port = m_provider.port();
    m_bundle.reset(new ScreensBundle(m_provider.url()));
    LocalString::setAppLanguageCode(QStringLiteral("en"));
}

void TestMainPanelInternetWatch::cleanup() {
    m_home.reset();
    AppStorageManager::sharedManager()->storeVPNStatus(ZRVPNStatusDisconnected);
    if (!m_probeHost.isRunning() || !m_provider.isRunning()) {
        m_provider.stop();
        m_probeHost.stop();
        QVERIFY(startProviders());
    }
    drainMainQueue();
}

void TestMainPanelInternetWatch::realLocationFollowsTheConnection_data() {
    QTest::addColumn<int>("storedState");
    QTest::addColumn<bool>("refreshes");
    QTest::newRow("disconnected: the list is asked for again") << 1 << true;
    QTest::newRow("connected: nothing is asked for") << 3 << false;
}

void TestMainPanelInternetWatch::realLocationFollowsTheConnection() {
    QFETCH(int, storedState);
    QFETCH(bool, refreshes);
    m_home.reset(new HomeWindow);
    QVERIFY(QTest::qWaitForWindowExposed(m_home->window(), 30000));
    QVERIFY(realLocationShown(true));
    QVERIFY(QTest::qWaitFor(
        [] { return !ZRVPNManager::sharedManager()->currentCountry().isNull(); }, 20000));
    AppStorageManager::sharedManager()->storeVPNStatus(static_cast<ZRVPNStatus>(storedState));

    m_provider.stop();
    m_probeHost.stop();
    QVERIFY(realLocationShown(false));
    ScreenShots::save(m_home->window(), QStringLiteral("offline"));

    const int lists = m_provider.requestCount("serverlist");
    const int lookups = m_provider.requestCount("iptocountry");
    QVERIFY(startProviders());
    QVERIFY(realLocationShown(true));
    if (refreshes) {
        // A fresh lookup and a fresh country list.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_provider.requestCount("serverlist") > lists &&
                       m_provider.requestCount("iptocountry") > lookups;
            },
            20000));
    } else {
        // A further pass, and still nothing was asked for.
        QTest::qWait(HomeMainPanelVC::InternetCheckIntervalMs + 500);
        QCOMPARE(m_provider.requestCount("serverlist"), lists);
        QCOMPARE(m_provider.requestCount("iptocountry"), lookups);
    }
}

void TestMainPanelInternetWatch::realLocationFromTheLookup() {
    m_home.reset(new HomeWindow);
    HomeMainPanelVC* panel = m_home->panel();
    // The provider places loopback in Switzerland.
    QVERIFY(QTest::qWaitFor(
        [&] { return panel->labelLocation()->text() == QLatin1String("Switzerland"); }, 20000));
    QCOMPARE(panel->labelIpAddress()->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(panel->locationFlag()->imageName(), QStringLiteral("ch"));
    QCOMPARE(AppStorageManager::sharedManager()->getRealIp(), QStringLiteral("127.0.0.1"));
    QCOMPARE(AppStorageManager::sharedManager()->getCountry(), QStringLiteral("CH"));
    ScreenShots::save(m_home->window(), QStringLiteral("online"));
    // The next panel starts with the stored code and address.
    m_probeHost.stop();
    m_provider.stop();
    HomeWindow offline;
    QCOMPARE(offline.panel()->labelLocation()->text(), QStringLiteral("CH"));
    QCOMPARE(offline.panel()->labelIpAddress()->text(), QStringLiteral("127.0.0.1"));
}

QTEST_MAIN(TestMainPanelInternetWatch)
#include "tst_MainPanelInternetWatch.moc"
