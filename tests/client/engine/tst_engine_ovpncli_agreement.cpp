/*
 * Checks that the configuration text the engine prepares is accepted by the client's checker, by
 * calling both in one process without running a VPN client. A provider process is started once,
 * and the two configurations fetched from it through the engine are kept in m_served for the later
 * tests. Each data row then sends a configuration and a credentials path through
 * ZRVPNConfigFiles::configWithCredentialsPath and hands the result to ConfigCheck. The path the
 * checker reads back must equal the path put in, so a wrongly quoted or cut path fails even when
 * the text is accepted.
 */
#include "ConfigCheck.h"
#include "EngineFixture.h"
#include "URLSession.h"
#include "ZRVPNConfigFiles.h"
#include "ZRVPNManager.h"

#include <QtTest>

using namespace enginetest;

// The engine and ovpncli agree: whatever configuration the engine writes for
// the client (for what provider-api serves, and for the edge cases of the
// "auth-user-pass" line) passes ovpncli's own check, naming the engine's
// credentials file; a path the engine cannot name that way is never written.
class TestEngineOvpncliAgreement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void servedConfigurationsPass_data();
    void servedConfigurationsPass();
    void credentialsLineEdgeCases_data();
    void credentialsLineEdgeCases();
    void credentialsPaths_data();
    void credentialsPaths();

private:
    // Members are destroyed in reverse order, so the provider process is stopped before the folder
    // with its certificates and data file is removed.
    QTemporaryDir m_work;
    ProviderApi m_provider;
    // A pointer because the bundle needs the provider's URL, which is known only once the provider
    // has started.
    QScopedPointer<TestBundle> m_bundle;
    // In the order of the fetched ids: index 0 is id 1 (udp), index 1 is id 2 (tcp).
    QStringList m_served;
};

namespace {

// The two entries differ in protocol, port and kind of host (an address and a name), so the served
// texts cover both forms. The tests only fetch configurations and never connect to these
// endpoints.
const char kData[] = R"([
  {"id": 1, "countryNumeric": 276, "continent": "Europe", "countryIso": "DE",
   "countryName": "Germany", "enabled": true, "isDefault": true,
   "endpoint": {"host": "127.0.0.1", "port": 21194, "proto": "udp"}},
  {"id": 2, "countryNumeric": 250, "continent": "Europe", "countryIso": "FR",
   "countryName": "France", "enabled": true, "isDefault": false,
   "endpoint": {"host": "vpn-fr.example.com", "port": 443, "proto": "tcp"}}
])";

// What ovpncli's check says about what the engine wrote; the path it names.
QString checkedPath(const QString& written, bool* accepted, QString* error) {
    // Both out parameters are set on every call, so callers read them only after this has
    // returned.
    const ConfigCheck::Result result = ConfigCheck::check(written.toStdString());
    *accepted = result.accepted;
    *error = QString::fromStdString(result.error);
    return QString::fromStdString(result.credentialsPath);
}

} // namespace

void TestEngineOvpncliAgreement::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    QVERIFY2(m_provider.startWithTestPki(m_work.path(), kData),
             m_provider.errorOutput().constData());
    // Sets the main bundle whose host entry is the provider's URL, so it has to come before the
    // first request through the engine.
    m_bundle.reset(new TestBundle(m_provider.url()));
    for (const qint64 id : {1, 2}) {
        bool done = false;
        QString served;
        ZRVPNManager::sharedManager()->getCountryVPNConfig(
            id, [&](const QString& config, const QString&, const platform::Error& error) {
                // Set before the check below, so that a failed request ends the wait at once
                // instead of after 20 seconds.
                done = true;
                // A failure here returns from the callback only; served then stays empty, and the
                // check for "auth-user-pass" after the wait is what ends initTestCase.
                QVERIFY2(error.isNull(), qPrintable(error.debugDescription()));
                served = config;
            });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
        QVERIFY(served.contains(QStringLiteral("auth-user-pass")));
        m_served.append(served);
    }
}

void TestEngineOvpncliAgreement::servedConfigurationsPass_data() {
    QTest::addColumn<int>("country");
    QTest::addColumn<QString>("path");
    for (int country = 0; country < 2; ++country) {
        // The row name follows the position in m_served, not the country's id.
        const QByteArray name = country == 0 ? "udp" : "tcp";
        QTest::newRow(name + ", runtime folder")
            << country << QStringLiteral("/run/user/1000/vaz.urozereder.udu.vav/auth.txt");
        QTest::newRow(name + ", folder with a blank")
            << country << QStringLiteral("/home/j doe/.run/vaz.urozereder.udu.vav/auth.txt");
    }
}

void TestEngineOvpncliAgreement::servedConfigurationsPass() {
    QFETCH(int, country);
    QFETCH(QString, path);
    // The path with a blank has to come back whole: a checker that split it at the blank would
    // report only "/home/j".
    const QString written = ZRVPNConfigFiles::configWithCredentialsPath(m_served.at(country), path);
    QVERIFY(!written.isNull());
    bool accepted = false;
    QString error;
    QCOMPARE(checkedPath(written, &accepted, &error), path);
    QVERIFY2(accepted, qPrintable(error));
}

void TestEngineOvpncliAgreement::credentialsLineEdgeCases_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("namesFile");
    const QString base = QStringLiteral("client\nremote 127.0.0.1 1194\n");
    // The one row without the directive: the engine must not add a credentials line, so the
    // checker accepts the text and names no path.
    QTest::newRow("no auth-user-pass") << base << false;
    QTest::newRow("bare") << base + QStringLiteral("auth-user-pass\n") << true;
    QTest::newRow("with the provider's file name")
        << base + QStringLiteral("auth-user-pass creds.txt\n") << true;
    QTest::newRow("with an absolute file name")
        << base + QStringLiteral("auth-user-pass /etc/openvpn/creds.txt\n") << true;
    QTest::newRow("in a comment as well")
        << QStringLiteral("# needs auth-user-pass\n") + base + QStringLiteral("auth-user-pass\n")
        << true;
    QTest::newRow("indented, blanks after")
        << base + QStringLiteral("  auth-user-pass  \t\n") << true;
    // Does not build on base, so that every line ends in CRLF; the path read back must not carry a
    // carriage return.
    QTest::newRow("CRLF lines") << QStringLiteral("client\r\nauth-user-pass\r\nverb 3\r\n") << true;
    QTest::newRow("last line without a line end")
        << base + QStringLiteral("auth-user-pass") << true;
}

void TestEngineOvpncliAgreement::credentialsLineEdgeCases() {
    QFETCH(QString, config);
    QFETCH(bool, namesFile);
    const QString path = QStringLiteral("/run/user/1000/vaz.urozereder.udu.vav/auth.txt");
    const QString written = ZRVPNConfigFiles::configWithCredentialsPath(config, path);
    bool accepted = false;
    QString error;
    // Qt compares a null QString equal to an empty one, so QString() matches when the checker
    // names no file.
    QCOMPARE(checkedPath(written, &accepted, &error), namesFile ? path : QString());
    QVERIFY2(accepted, qPrintable(error));
}

void TestEngineOvpncliAgreement::credentialsPaths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("usable");
    QTest::newRow("plain") << "/run/user/1000/x/auth.txt" << true;
    QTest::newRow("blank") << "/tmp/my dir/auth.txt" << true;
    QTest::newRow("tab") << "/tmp/my\tdir/auth.txt" << true;
    // Usable because the path has to come back literally, with nothing expanded.
    QTest::newRow("characters of the shell") << "/tmp/$(id)&x|y*/auth.txt" << true;
    QTest::newRow("double quote") << "/tmp/a\"b/auth.txt" << false;
    QTest::newRow("single quote") << "/tmp/a'b/auth.txt" << false;
    QTest::newRow("backslash") << "/tmp/a\\b/auth.txt" << false;
    QTest::newRow("hash") << "/tmp/a#b/auth.txt" << false;
    QTest::newRow("semicolon") << "/tmp/a;b/auth.txt" << false;
    // Written as it is, this path would break the credentials line and leave "up /bin/sh" as a
    // configuration line of its own.
    QTest::newRow("line feed") << "/tmp/a\nup /bin/sh\n/auth.txt" << false;
    QTest::newRow("non-ASCII") << QString::fromUtf8("/tmp/\xc3\xa9t\xc3\xa9/auth.txt") << false;
    QTest::newRow("relative") << "run/auth.txt" << false;
    // The two length rows sit on either side of the limit: 1 + 192 + 9 = 202 characters are
    // refused, while 1 + 191 + 9 = 201 in the next row are accepted.
    QTest::newRow("longest the client takes")
        << "/" + QString(192, QLatin1Char('a')) + "/auth.txt" << false;
    QTest::newRow("just short enough")
        << "/" + QString(191, QLatin1Char('a')) + "/auth.txt" << true;
}

void TestEngineOvpncliAgreement::credentialsPaths() {
    QFETCH(QString, path);
    QFETCH(bool, usable);
    const QString written = ZRVPNConfigFiles::configWithCredentialsPath(
        QStringLiteral("client\nauth-user-pass\n"), path);
    // A null result is how the engine refuses a path.
    QCOMPARE(!written.isNull(), usable);
    if (!usable) {
        // Not even the engine's best quoting would get through.
        bool accepted = true;
        QString error;
        // Goes round the engine and quotes the path by hand, which shows that the engine refuses
        // only what the checker refuses too.
        checkedPath(QStringLiteral("client\nauth-user-pass \"") + path + QStringLiteral("\"\n"),
                    &accepted, &error);
        QVERIFY(!accepted);
        return;
    }
    bool accepted = false;
    QString error;
    QCOMPARE(checkedPath(written, &accepted, &error), path);
    QVERIFY2(accepted, qPrintable(error));
}

// A QCoreApplication is enough: the waits and the provider process need an event loop but no
// display.
QTEST_GUILESS_MAIN(TestEngineOvpncliAgreement)
#include "tst_engine_ovpncli_agreement.moc"
