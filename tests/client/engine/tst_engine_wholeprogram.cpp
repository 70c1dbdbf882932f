#include "AppConfig.h"
#include "AppStorageManager.h"
#include "BackendRequest.h"
#include "EngineFixture.h"
#include "NotificationCenter.h"
#include "TemporaryDirectory.h"
#include "URLSession.h"
#include "ZRVPNConfigFiles.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace enginetest;

// The whole engine with real parts: provider-api over HTTPS, a real OpenVPN
// server in server mode that checks the accounts provider-api issued, and the
// engine starting the real ovpncli through the real sudo.
class TestEngineWholeProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void connectAndDisconnect();
    void wrongPasswordGivesAuthenticationFailed();
    void serverDownGivesDisconnected();
    void clientKilledFromOutsideGivesDisconnected();
    void scriptDirectiveIsRefused();

private:
    ZRVPNCountryPtr countryNamed(const QString& name);
    QString fetchConfig(const ZRVPNCountryPtr& country);
    // The openvpns that ovpncli starts; the test server runs "openvpn" from the PATH.
    QList<qint64> clientOpenVpns() const {
        QList<qint64> pids = processesRunning(QStringLiteral("/usr/sbin/openvpn"));
        pids.removeAll(m_server.processId());
        return pids;
    }
    bool tunnelUp() const {
        QProcess ip;
        ip.start(QStringLiteral("ip"),
                 {QStringLiteral("-o"), QStringLiteral("-4"), QStringLiteral("addr")});
        if (!ip.waitForFinished(5000)) {
            return false;
        }
        const QString out = QString::fromUtf8(ip.readAllStandardOutput());
        return out.contains(
            QRegularExpression(QStringLiteral("inet 10\\.8\\.77\\.([2-9]|[1-9][0-9]+)/")));
    }

    QTemporaryDir m_work;
    ProviderApi m_provider;
    QProcess m_server;
    QScopedPointer<TestBundle> m_bundle;
    StateRecorder m_states;
    LogCapture m_log;
    QString m_username;
    QString m_password;
};

static const int kServerPort = 21194;
static const int kClosedPort = 21196;

void TestEngineWholeProgram::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    const QString realClient = QStringLiteral(VPN_BUNDLE_DIR "/Contents/Resources/ovpncli");
    QVERIFY2(QFile::exists(realClient), "ovpncli is not built into the bundle");
    const QString pki = m_work.path() + QStringLiteral("/pki");
    const QString accounts = m_work.path() + QStringLiteral("/accounts");
    QCOMPARE(
        QProcess::execute(QStringLiteral(VPN_SOURCE_DIR "/tests/support/make-test-pki"), {pki}), 0);
    const QByteArray data = QStringLiteral(R"([
      {"id": 1, "countryNumeric": 756, "continent": "Europe", "countryIso": "CH",
       "countryName": "Testland", "enabled": true, "isDefault": true,
       "endpoint": {"host": "127.0.0.1", "port": %1, "proto": "udp"}},
      {"id": 2, "countryNumeric": 40, "continent": "Europe", "countryIso": "AT",
       "countryName": "Downland", "enabled": true, "isDefault": false,
       "endpoint": {"host": "127.0.0.1", "port": %2, "proto": "tcp"}}])")
                                .arg(kServerPort)
                                .arg(kClosedPort)
                                .toUtf8();
    QVERIFY(writeFile(m_work.path() + QStringLiteral("/data.json"), data));
    QVERIFY(m_provider.start(
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"),
         pki + QStringLiteral("/server.crt"), QStringLiteral("--key"),
         pki + QStringLiteral("/server.key"), QStringLiteral("--data"),
         m_work.path() + QStringLiteral("/data.json"), QStringLiteral("--accounts"), accounts,
         QStringLiteral("--vpn-ca"), pki + QStringLiteral("/ca.crt")}));
    QVERIFY(
        platform::URLSession::addTrustedCertificatesFromPemFile(pki + QStringLiteral("/ca.crt")));

    m_server.setProgram(QStringLiteral(VPN_SOURCE_DIR "/tests/support/openvpn-test-server"));
    m_server.setArguments({QStringLiteral("--dir"), m_work.path() + QStringLiteral("/server"),
                           QStringLiteral("--port"), QString::number(kServerPort),
                           QStringLiteral("--accounts"), accounts, QStringLiteral("--net"),
                           QStringLiteral("10.8.77.0"), QStringLiteral("--pki"), pki});
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start();
    QVERIFY(m_server.waitForStarted(10000));
    QByteArray serverLog;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     serverLog += m_server.readAll();
                     return serverLog.contains("Initialization Sequence Completed") ||
                            m_server.state() == QProcess::NotRunning;
                 },
                 30000) &&
                 serverLog.contains("Initialization Sequence Completed"),
             serverLog.constData());

    m_bundle.reset(new TestBundle(m_provider.url()));
    QVERIFY(m_bundle->installClient(realClient));

    // The account, as the splash screen creates it: issued by provider-api,
    // kept in the keychain.
    const QUrl createUrl = BackendRequest::url(
        AppConfig::hostUrl(), QStringLiteral("/api1/vpnapi/create"),
        {AppConfig::labelID(), QStringLiteral("K"), AppConfig::deviceUniqueID()},
        {{QStringLiteral("deviceType"), QStringLiteral("2")},
         {QStringLiteral("keyFromStore"), QStringLiteral("false")},
         {QStringLiteral("engine"), QStringLiteral("1")}});
    QByteArray body;
    platform::Error error;
    QVERIFY2(load(BackendRequest::request(createUrl, 1), &body, &error),
             qPrintable(error.debugDescription()));
    const QJsonObject account = QJsonDocument::fromJson(body).object();
    m_username = account.value(QStringLiteral("username")).toString();
    m_password = account.value(QStringLiteral("password")).toString();
    QVERIFY(!m_username.isEmpty() && !m_password.isEmpty());
}

void TestEngineWholeProgram::init() {
    AppStorageManager::sharedManager()->storeVPNCredentials(m_username, m_password);
    m_states.clear();
    ZRVPNManager::sharedManager()->setOnConnectionStateChange(m_states.callback());
}

void TestEngineWholeProgram::cleanup() {
    ZRVPNManager::sharedManager()->stopVPNConnection();
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 15000));
    QVERIFY(QTest::qWaitFor([&] { return clientOpenVpns().isEmpty(); }, 15000));
    ZRVPNManager::sharedManager()->setOnConnectionStateChange(nullptr);
}

void TestEngineWholeProgram::cleanupTestCase() {
    m_bundle.reset();
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    m_provider.stop();
    // The whole run never wrote a secret into the log.
    for (const QString& line : m_log.lines()) {
        QVERIFY2(!line.contains(m_password), "a log line holds the VPN password");
    }
}

ZRVPNCountryPtr TestEngineWholeProgram::countryNamed(const QString& name) {
    ZRVPNCountryList notified;
    QObject context;
    const auto token = platform::NotificationCenter::defaultCenter()->addObserver(
        ZRVPNManager::NotificationClustersLoaded, &context, [&](const platform::Notification& n) {
            notified = n.userInfo.value(ZRVPNManager::ClustersArrayKey).value<ZRVPNCountryList>();
        });
    bool done = false;
    ZRVPNManager::sharedManager()->getCountries(
        [&](const ZRVPNCountryList&, const platform::Error& error) {
            done = true;
            QVERIFY2(error.isNull(), qPrintable(error.debugDescription()));
        });
    const bool answered = QTest::qWaitFor([&] { return done; }, 20000);
    platform::NotificationCenter::defaultCenter()->removeObserver(token);
    if (!answered || notified.size() != 2) {
        return ZRVPNCountryPtr();
    }
    for (const ZRVPNCountryPtr& country : notified) {
        if (country->countryName() == name) {
            ZRVPNManager::sharedManager()->setCurrentCountry(country);
            return country;
        }
    }
    return ZRVPNCountryPtr();
}

QString TestEngineWholeProgram::fetchConfig(const ZRVPNCountryPtr& country) {
    bool done = false;
    QString config;
    ZRVPNManager::sharedManager()->getCountryVPNConfig(
        country->countryId(),
        [&](const QString& text, const QString&, const platform::Error& error) {
            done = true;
            if (error.isNull()) {
                config = text;
            }
        });
    if (!QTest::qWaitFor([&] { return done; }, 20000)) {
        return QString();
    }
    country->setOvpn(config);
    return config;
}

void TestEngineWholeProgram::connectAndDisconnect() {
    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    const ZRVPNCountryPtr country = countryNamed(QStringLiteral("Testland"));
    QVERIFY(country);
    const QString config = fetchConfig(country);
    QVERIFY(config.contains(QStringLiteral("auth-user-pass")));

    engine->startVPNConnectionWithConfigContent(country->ovpn(), country->countryName());
    QVERIFY2(m_states.waitForLast(ZRVPNStatusConnected, 30000),
             qPrintable(m_log.lines().join('\n')));
    QCOMPARE(m_states.states(), (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    QVERIFY(tunnelUp());
    QCOMPARE(clientOpenVpns().size(), 1);

    m_states.clear();
    engine->stopVPNConnection();
    const QList<int> states = m_states.states();
    QCOMPARE(states.value(0), int(ZRVPNStatusDisconnecting));
    QCOMPARE(states.last(), int(ZRVPNStatusDisconnected));
    QVERIFY(engine->currentCountry().isNull());
    // The folder is the user's: only the engine's own files must be gone.
    const QStringList left =
        QDir(platform::TemporaryDirectory::path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left) {
        QVERIFY2(!ZRVPNConfigFiles::isEngineFileName(name) &&
                     !name.contains(QStringLiteral("auth")),
                 qPrintable(name));
    }
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 15000));
    QVERIFY(QTest::qWaitFor([&] { return clientOpenVpns().isEmpty(); }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return !tunnelUp(); }, 10000));
    QCOMPARE(m_states.last(), int(ZRVPNStatusDisconnected));
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnected);
}

void TestEngineWholeProgram::wrongPasswordGivesAuthenticationFailed() {
    AppStorageManager::sharedManager()->storeVPNCredentials(m_username, QStringLiteral("wrong"));
    const ZRVPNCountryPtr country = countryNamed(QStringLiteral("Testland"));
    QVERIFY(country);
    ZRVPNManager::sharedManager()->startVPNConnectionWithConfigContent(fetchConfig(country),
                                                                       country->countryName());
    QVERIFY2(m_states.waitForLast(ZRVPNStatusAuthenticationFailed, 60000),
             qPrintable(m_log.lines().join('\n')));
    // The client ends on its own and the state stays 0.
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 15000));
    QTest::qWait(200);
    QCOMPARE(m_states.states(),
             (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusAuthenticationFailed}));
}

void TestEngineWholeProgram::serverDownGivesDisconnected() {
    const ZRVPNCountryPtr country = countryNamed(QStringLiteral("Downland"));
    QVERIFY(country);
    ZRVPNManager::sharedManager()->startVPNConnectionWithConfigContent(fetchConfig(country),
                                                                       country->countryName());
    QVERIFY2(m_states.waitForLast(ZRVPNStatusDisconnected, 60000),
             qPrintable(m_log.lines().join('\n')));
    QCOMPARE(m_states.states().value(0), int(ZRVPNStatusConnecting));
    QVERIFY(!m_states.states().contains(ZRVPNStatusConnected));
}

void TestEngineWholeProgram::clientKilledFromOutsideGivesDisconnected() {
    const ZRVPNCountryPtr country = countryNamed(QStringLiteral("Testland"));
    QVERIFY(country);
    ZRVPNManager::sharedManager()->startVPNConnectionWithConfigContent(fetchConfig(country),
                                                                       country->countryName());
    QVERIFY(m_states.waitForLast(ZRVPNStatusConnected, 30000));
    const QList<qint64> clients = processesNamed(QStringLiteral("ovpncli"));
    QCOMPARE(clients.size(), 1);
    QCOMPARE(::kill(static_cast<pid_t>(clients.first()), SIGKILL), 0);
    QVERIFY(m_states.waitForLast(ZRVPNStatusDisconnected, 15000));
    QCOMPARE(m_states.states(),
             (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected, ZRVPNStatusDisconnected}));
    // Its openvpn ended with it.
    QVERIFY(QTest::qWaitFor([&] { return clientOpenVpns().isEmpty(); }, 15000));
}

void TestEngineWholeProgram::scriptDirectiveIsRefused() {
    const ZRVPNCountryPtr country = countryNamed(QStringLiteral("Testland"));
    QVERIFY(country);
    const QString config =
        fetchConfig(country) + QStringLiteral("script-security 2\nup /usr/bin/touch\n");
    const int openvpnsBefore = clientOpenVpns().size();
    QCOMPARE(openvpnsBefore, 0);
    ZRVPNManager::sharedManager()->startVPNConnectionWithConfigContent(config,
                                                                       country->countryName());
    // ovpncli refuses and ends: the engine reports the end of a connecting client.
    QVERIFY2(m_states.waitForLast(ZRVPNStatusDisconnected, 15000),
             qPrintable(m_log.lines().join('\n')));
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 15000));
    QCOMPARE(m_states.states(), (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusDisconnected}));
    QVERIFY(clientOpenVpns().isEmpty());
    QVERIFY(!m_log.contains(QStringLiteral("Initialization Sequence Completed")));
}

QTEST_GUILESS_MAIN(TestEngineWholeProgram)
#include "tst_engine_wholeprogram.moc"
