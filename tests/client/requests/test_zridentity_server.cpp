/*
 * Drives ZRIdentityServer end to end against a real provider-api process over TLS on localhost.
 * initTestCase starts the provider, learns its port and writes an app bundle whose "Host URL"
 * points there. Tests change both that bundle and the provider's faults, so init restores the one
 * and clears the other before each test. setFault shapes the next replies by posting to the
 * provider through the separate session m_control. requestLabels and create then make the call,
 * wait in the event loop and check that the completion came on the main thread after the call had
 * returned.
 */
#include "AppStorageManager.h"
#include "Bundle.h"
#include "Keychain.h"
#include "Log.h"
#include "PropertyList.h"
#include "URLSession.h"
#include "ZRIdentityServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

using platform::Error;
using platform::URLRequest;
using platform::URLResponse;
using platform::URLSession;

namespace {

// The mixed case matters to secretsNeverReachTheLog, which also looks for the upper and lower case
// forms of this key.
const QString AccountKey = QStringLiteral("acct-Key-7f3e91c2b5");
const QString DeviceID = QStringLiteral("DEVICE-0001");
const int Wait = 20000;

// Listening on port 0 makes the system choose a port. The number is read before probe is
// destroyed, and its destruction closes the port again, so the caller gets one where nothing
// listens.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Whether a completion ran on the main thread, after the call had returned.
struct CallCheck {
    // The caller sets this right after the call under test comes back. If that is forgotten, a
    // completion that arrives properly later still looks as if it had run inside the call.
    bool returned = false;
    bool done = false;
    bool inside = false;
    bool onMain = false;
    // Called first in a completion. The application object lives in the main thread, so its thread
    // serves as the reference.
    void complete() {
        done = true;
        inside = !returned;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    }
};

// A null string means that no value arrived, while an empty one means that the reply held an empty
// text.
struct LabelResult {
    QString support, installed, uninstalled;
    Error error;
};
// success and error are independent: a reply may give success true and still carry an error for a
// missing key.
struct CreateResult {
    bool success = false;
    QString message, username, password;
    Error error;
};

} // namespace

class TestZRIdentityServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void labelSettings();
    void labelSettingsReplies_data();
    void labelSettingsReplies();
    void transportFailureWhenNothingListens();
    void accountCreation_data();
    void accountCreation();
    void accountCreationReplies_data();
    void accountCreationReplies();
    void registerVpnApiStoresTheCredentials();
    void registerVpnApiGivesTheErrorText();
    void installEvent_data();
    void installEvent();
    void secretsNeverReachTheLog();

private:
    void writeBundle(const QString& host);
    void setFault(const QByteArray& json);
    LabelResult requestLabels(const QString& device = DeviceID);
    CreateResult create(const QString& key, const QString& device = DeviceID);
    // Meaningful only after initTestCase has read the port; before that it ends in ":0".
    QString host() const { return QStringLiteral("https://localhost:%1").arg(m_port); }

    // Declared before m_provider and so destroyed after it: the directory with the provider's
    // certificate and accounts goes last.
    QTemporaryDir m_dir;
    QProcess m_provider;
    quint16 m_port = 0;
    URLSession m_control;
};

// The steps depend on each other. The CA has to be trusted before the first request, and the port
// has to be known before the bundle can name it.
void TestZRIdentityServer::initTestCase() {
    QVERIFY(m_dir.isValid());
    const QString pki = m_dir.filePath(QStringLiteral("pki"));
    QCOMPARE(
        QProcess::execute(QStringLiteral("bash"),
                          {QStringLiteral(VPN_SOURCE_DIR "/tests/support/make-test-pki"), pki}),
        0);
    QVERIFY(URLSession::addTrustedCertificatesFromPemFile(pki + QStringLiteral("/ca.crt")));

    // Port 0: the provider takes a free port itself and names it on its ready line.
    m_provider.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Only the error channel is forwarded to the test's own output. Standard output stays with
    // QProcess, where the loop below reads the ready line.
    m_provider.start(QStringLiteral(VPN_BINARY_DIR "/provider-api/provider-api"),
                     {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"),
                      pki + QStringLiteral("/server.crt"), QStringLiteral("--key"),
                      pki + QStringLiteral("/server.key"), QStringLiteral("--accounts"),
                      m_dir.filePath(QStringLiteral("accounts")),
                      QStringLiteral("--test-control")});
    QVERIFY(m_provider.waitForStarted(10000));
    // The whole trimmed line has to match, and the captured digits are the port: a line ending in
    // ":40123" gives 40123. Other lines are skipped.
    static const QRegularExpression ready(
        QStringLiteral("^provider-api: listening on https://127\\.0\\.0\\.1:([0-9]+)$"));
    // One deadline covers the whole wait, so a provider that keeps printing other lines cannot
    // extend it. The loop also stops when the process ends, so an early exit is reported without
    // waiting out the 10 seconds.
    QDeadlineTimer deadline(10000);
    while (m_port == 0 && !deadline.hasExpired() && m_provider.state() == QProcess::Running) {
        // Waits only while no full line is buffered. Data that arrives may be just part of a line,
        // so the inner loop asks canReadLine again before it reads.
        if (!m_provider.canReadLine() &&
            !m_provider.waitForReadyRead(int(deadline.remainingTime()))) {
            continue;
        }
        while (m_port == 0 && m_provider.canReadLine()) {
            const QRegularExpressionMatch match =
                ready.match(QString::fromUtf8(m_provider.readLine()).trimmed());
            if (match.hasMatch()) {
                m_port = quint16(match.captured(1).toUInt());
            }
        }
    }
    // Port 0 still stands for "not seen", whether the time ran out or the process ended.
    QVERIFY2(m_port != 0, "provider-api did not start listening");

    writeBundle(host());
    // registerVpnApi takes nothing but a completion, so the account key and the device identifier
    // are stored before any test runs.
    platform::Keychain keychain(QStringLiteral("vaz.urozereder.udu.vav"));
    QVERIFY(keychain.set(QStringLiteral("accountKey"), AccountKey));
    AppStorageManager::sharedManager()->storeDeviceUUID(DeviceID);
}

// Asks the provider to stop and kills it if it is still running after 5 seconds. The second wait
// lets the killed process finish before QProcess is destroyed. The account key and any saved VPN
// credentials are then removed from their stores.
void TestZRIdentityServer::cleanupTestCase() {
    m_provider.terminate();
    if (!m_provider.waitForFinished(5000)) {
        m_provider.kill();
        m_provider.waitForFinished(5000);
    }
    platform::Keychain(QStringLiteral("vaz.urozereder.udu.vav"))
        .remove(QStringLiteral("accountKey"));
    AppStorageManager::sharedManager()->removeVpnCredentials();
}

// QtTest calls this before each test function and before each data row, so a fault set for one row
// does not reach the next. A failed check here makes QtTest skip that test.
// secretsNeverReachTheLog also calls it directly to drop a fault halfway through.
void TestZRIdentityServer::init() {
    writeBundle(host());
    QEventLoop loop;
    bool done = false;
    URLRequest request(QUrl(host() + QStringLiteral("/_test/faults")));
    request.setHttpMethod("DELETE");
    m_control.dataTask(request, [&](QByteArray, URLResponse response, Error) {
        // The completion runs on the session's thread, so the result is handed over to the thread
        // that waits in loop. Only status 200 sets done; an error or a time-out leaves it false.
        QMetaObject::invokeMethod(&loop, [&, response] {
            done = response.statusCode() == 200;
            loop.quit();
        });
    });
    QTimer::singleShot(Wait, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY2(done, "faults not cleared");
}

// Writes both property lists, then sets the main bundle path. The path comes last so that whatever
// is loaded from then on finds complete files. An empty hostUrl still writes the "Host URL" key,
// just without a usable address.
void TestZRIdentityServer::writeBundle(const QString& hostUrl) {
    const QString contents = m_dir.filePath(QStringLiteral("Test.app/Contents"));
    QVERIFY(QDir().mkpath(contents + QStringLiteral("/Resources")));
    const auto write = [](const QString& path, const QVariantMap& plist) {
        QFile file(path);
        // An open that fails and a write that yields no bytes both count as failure, so a test
        // does not go on with a missing or empty list.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(platform::PropertyList::toXml(plist)) > 0;
    };
    QVERIFY(write(contents + QStringLiteral("/Info.plist"),
                  {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("vaz.urozereder.udu.vav")},
                   {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
                   {QStringLiteral("CFBundleVersion"), QStringLiteral("45")}}));
    QVERIFY(write(contents + QStringLiteral("/Resources/CommonConfig.plist"),
                  {{QStringLiteral("Host URL"), hostUrl}}));
    platform::Bundle::setMainBundlePath(m_dir.filePath(QStringLiteral("Test.app")));
}

// Posts one fault description and waits until the provider confirms it. In the JSON, "op" names
// the request concerned, and "status", "body" or "drop" say how its reply changes. status starts
// at 0, so no answer fails the check just as a refusal does, and the failure message shows the
// JSON itself.
void TestZRIdentityServer::setFault(const QByteArray& json) {
    QEventLoop loop;
    int status = 0;
    URLRequest request(QUrl(host() + QStringLiteral("/_test/faults")));
    request.setHttpMethod("POST");
    request.setValue("application/json", "Content-Type");
    request.setHttpBody(json);
    m_control.dataTask(request, [&](QByteArray, URLResponse response, Error) {
        QMetaObject::invokeMethod(&loop, [&, response] {
            status = response.statusCode();
            loop.quit();
        });
    });
    QTimer::singleShot(Wait, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY2(status == 200, json.constData());
}

// Turns the asynchronous call into a blocking one in which only the device varies. If no
// completion arrives, the result keeps its defaults and the failure has already been recorded.
LabelResult TestZRIdentityServer::requestLabels(const QString& device) {
    LabelResult result;
    CallCheck check;
    ZRIdentityServer::sharedManager()->labelsettingsForLabelID(
        QStringLiteral("20017"), device, AccountKey, 1, QStringLiteral("en"), QStringLiteral("2.1"),
        [&](QString a, QString b, QString c, Error error) {
            check.complete();
            result = {a, b, c, error};
        });
    // Set before the event loop turns again. A completion queued to this thread therefore finds it
    // true, while one called from within the call finds it false and is marked as inside.
    check.returned = true;
    // On failure the QTRY macro leaves its function with a plain return, which does not compile in
    // a function that returns a value. The lambda returns nothing, so the macro fits there and the
    // code after it still runs.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(check.done, Wait); }();
    if (check.done && (check.inside || !check.onMain)) {
        result.error = Error(QStringLiteral("test"), 1); // makes the caller's comparison fail
        qWarning("completion ran inside the call or off the main thread");
    }
    return result;
}

// Follows the same steps as requestLabels. A completion at the wrong time or on the wrong thread
// replaces the error, so callers that compare it fail.
CreateResult TestZRIdentityServer::create(const QString& key, const QString& device) {
    CreateResult result;
    CallCheck check;
    ZRIdentityServer::sharedManager()->registerVpnForLabelID(
        QStringLiteral("20017"), device, key, 2, false,
        [&](bool success, QString message, QString username, QString password, Error error) {
            check.complete();
            result = {success, message, username, password, error};
        });
    check.returned = true;
    [&] { QTRY_VERIFY_WITH_TIMEOUT(check.done, Wait); }();
    if (check.done && (check.inside || !check.onMain)) {
        result.error = Error(QStringLiteral("test"), 1);
        qWarning("completion ran inside the call or off the main thread");
    }
    return result;
}

void TestZRIdentityServer::labelSettings() {
    const LabelResult result = requestLabels();
    QVERIFY2(result.error.isNull(), qPrintable(result.error.debugDescription()));
    QCOMPARE(result.support, host() + QStringLiteral("/pages/support"));
    QCOMPARE(result.installed, host() + QStringLiteral("/pages/installed"));
    QCOMPARE(result.uninstalled, host() + QStringLiteral("/pages/uninstalled"));

    // A device identifier with "/" stays one segment and still reaches the route.
    const LabelResult hostile = requestLabels(QStringLiteral("a/b?c=d&e#f g"));
    // Reaching the same support page shows that "?", "&", "#" and the blank in the identifier were
    // encoded too, and did not start a query or a fragment.
    QVERIFY2(hostile.error.isNull(), qPrintable(hostile.error.debugDescription()));
    QCOMPARE(hostile.support, host() + QStringLiteral("/pages/support"));
}

// In the text columns QString() and "" are different expectations: null for no value, empty for an
// empty text in the reply. A null domain means that no error is expected.
void TestZRIdentityServer::labelSettingsReplies_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("support");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("uninstalled");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("underlyingCode"); // 0: none
    QTest::addColumn<QString>("description");

    const QString identity = QStringLiteral("vaz.urozereder.udu.vav.identity.error");
    const QString deserialize =
        QStringLiteral("Deserialize response body failed for request 'labelsettings'.");
    QTest::newRow("not JSON") << QByteArray(R"({"op":"labelsettings","body":"malformed"})")
                              << QString() << QString() << QString() << identity << -1 << 3840
                              << deserialize;
    QTest::newRow("bare JSON string: parser error underneath")
        << QByteArray(R"({"op":"labelsettings","body":"string"})") << QString() << QString()
        << QString() << identity << -1 << 3840 << deserialize;
    // An array parses well, so there is no parser error to put underneath and the underlying code
    // is 0. It is still not an object, so the outer error is the same as for a malformed body.
    QTest::newRow("array: no parser error")
        << QByteArray(R"({"op":"labelsettings","body":"array"})") << QString() << QString()
        << QString() << identity << -1 << 0 << deserialize;
    // Values that are present arrive alongside the error: "a" and "b" are delivered although the
    // third key gives -32.
    QTest::newRow("last key missing")
        << QByteArray(
               R"({"op":"labelsettings","body":"raw:{\"support\":\"a\",\"linkafterinstall\":\"b\"}"})")
        << "a"
        << "b" << QString() << identity << -32 << 0 << "Missing key ('linkafteruninstall')";
    QTest::newRow("first key missing: others still arrive")
        << QByteArray(
               R"({"op":"labelsettings","body":"raw:{\"linkafterinstall\":\"b\",\"linkafteruninstall\":\"c\"}"})")
        << QString() << "b"
        << "c" << identity << -32 << 0 << "Missing key ('support')";
    // With all three keys missing only linkafteruninstall is named, so a later missing key
    // replaces the error of an earlier one.
    QTest::newRow("all missing: the last one is named")
        << QByteArray(R"({"op":"labelsettings","body":"missing-keys"})") << QString() << QString()
        << QString() << identity << -32 << 0 << "Missing key ('linkafteruninstall')";
    // A key with a value of the wrong type still counts as present, so -32 does not apply; its
    // value just comes out null.
    QTest::newRow("wrong types give no values and no error")
        << QByteArray(R"({"op":"labelsettings","body":"wrong-types"})") << QString() << QString()
        << QString() << QString() << 0 << 0 << QString();
    QTest::newRow("JSON nulls are present keys")
        << QByteArray(
               R"({"op":"labelsettings","body":"raw:{\"support\":null,\"linkafterinstall\":\"b\",\"linkafteruninstall\":null}"})")
        << QString() << "b" << QString() << QString() << 0 << 0 << QString();
    // The status does not decide the result here: the 500 goes unmentioned because the body holds
    // all three keys. Their empty texts must arrive as empty, not as null.
    QTest::newRow("status 500 with a JSON object is an answer")
        << QByteArray(
               R"({"op":"labelsettings","status":500,"body":"raw:{\"support\":\"\",\"linkafterinstall\":\"\",\"linkafteruninstall\":\"\"}"})")
        << ""
        << ""
        << "" << QString() << 0 << 0 << QString();
    // The text body fails to parse, and that is what gets reported; the 503 itself does not show
    // in the error.
    QTest::newRow("status 503 with text")
        << QByteArray(R"({"op":"labelsettings","status":503,"body":"raw:Service Unavailable"})")
        << QString() << QString() << QString() << identity << -1 << 3840 << deserialize;
    // A transport error arrives with its own domain and is not wrapped in the identity error, so
    // the underlying code is 0.
    QTest::newRow("dropped connection")
        << QByteArray(R"({"op":"labelsettings","drop":true})") << QString() << QString()
        << QString() << "NSURLErrorDomain" << -1005 << 0 << "The network connection was lost.";
}

void TestZRIdentityServer::labelSettingsReplies() {
    QFETCH(QByteArray, fault);
    QFETCH(QString, support);
    QFETCH(QString, installed);
    QFETCH(QString, uninstalled);
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(int, underlyingCode);
    QFETCH(QString, description);
    setFault(fault);
    const LabelResult result = requestLabels();
    QCOMPARE(result.support, support);
    // QString treats null and empty as equal, so the comparison above cannot tell "no value" from
    // "empty text". The separate isNull checks do.
    QCOMPARE(result.support.isNull(), support.isNull());
    QCOMPARE(result.installed, installed);
    QCOMPARE(result.installed.isNull(), installed.isNull());
    QCOMPARE(result.uninstalled, uninstalled);
    QCOMPARE(result.uninstalled.isNull(), uninstalled.isNull());
    if (domain.isNull()) {
        QVERIFY2(result.error.isNull(), qPrintable(result.error.debugDescription()));
        return;
    }
    QCOMPARE(result.error.domain(), domain);
    QCOMPARE(result.error.code(), code);
    QCOMPARE(result.error.localizedDescription(), description);
    // Where a row gives 0, this relies on the code of an absent underlying error being 0.
    QCOMPARE(result.error.underlyingError().code(), underlyingCode);
}

// Only the bundle changes here, so ZRIdentityServer has to take the host from it again for a later
// call and not keep the first one.
void TestZRIdentityServer::transportFailureWhenNothingListens() {
    writeBundle(QStringLiteral("https://localhost:%1").arg(freePort()));
    const LabelResult labels = requestLabels();
    QCOMPARE(labels.error.domain(), QStringLiteral("NSURLErrorDomain"));
    QCOMPARE(labels.error.code(), -1004);
    QVERIFY(labels.support.isNull() && labels.installed.isNull() && labels.uninstalled.isNull());

    // The account call must fail in the same way, with no credentials left in the result.
    const CreateResult account = create(AccountKey);
    QCOMPARE(account.error.code(), -1004);
    QVERIFY(!account.success);
    QVERIFY(account.username.isNull() && account.password.isNull());

    // No host configured at all: the URL cannot be loaded.
    writeBundle(QString());
    // Without a host, what is left is a URL with no scheme. That is why the code is -1002, as for
    // a relative URL, and not the -1000 of an empty one.
    QCOMPARE(requestLabels().error.code(), -1002);
}

// Each row has to end in a created account: a null key or device does not stop the request, and
// its place in the path simply stays empty.
void TestZRIdentityServer::accountCreation_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("device");
    QTest::newRow("key and device") << AccountKey << DeviceID;
    QTest::newRow("no key: empty segment") << QString() << DeviceID;
    QTest::newRow("no device: empty segment") << AccountKey << QString();
    // If this key went in as it stands, "/../" would change the path, and "?deviceType=9&engine=2"
    // would add query values that compete with the real ones.
    QTest::newRow("hostile key stays one segment")
        << "k/../x?deviceType=9&engine=2#f g" << DeviceID;
}

void TestZRIdentityServer::accountCreation() {
    QFETCH(QString, key);
    QFETCH(QString, device);
    const CreateResult result = create(key, device);
    QVERIFY2(result.error.isNull(), qPrintable(result.error.debugDescription()));
    QVERIFY(result.success);
    QCOMPARE(result.message, QStringLiteral("Account created"));
    // The provider chooses the credentials, so the test can only ask that they are not empty.
    QVERIFY(!result.username.isEmpty());
    QVERIFY(!result.password.isEmpty());
}

// Unlike the label settings, an unreadable body here gives one code, -21, whether it is an array,
// broken JSON or a bare string.
void TestZRIdentityServer::accountCreationReplies_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code"); // 0: no error
    QTest::addColumn<QString>("description");

    QTest::newRow("array: response unknown")
        << QByteArray(R"({"op":"create","body":"array"})") << false << QString() << QString()
        << QString() << -21 << "Response unknown";
    QTest::newRow("not JSON: response unknown")
        << QByteArray(R"({"op":"create","body":"malformed"})") << false << QString() << QString()
        << QString() << -21 << "Response unknown";
    QTest::newRow("bare string: response unknown")
        << QByteArray(R"({"op":"create","body":"string"})") << false << QString() << QString()
        << QString() << -21 << "Response unknown";
    // Two keys are missing and the error names the later one, password. success and username are
    // still delivered, so success can be true together with an error.
    QTest::newRow("message and password missing")
        << QByteArray(R"({"op":"create","body":"raw:{\"success\":1,\"username\":\"u\"}"})") << true
        << QString() << "u" << QString() << -32 << "Missing key ('password')";
    // Credentials in the reply do not turn a success of 0 into true; they are passed on unchanged,
    // and no error is raised.
    QTest::newRow("success 0 wins over credentials")
        << QByteArray(
               R"({"op":"create","body":"raw:{\"success\":0,\"message\":\"m\",\"username\":\"u\",\"password\":\"p\"}"})")
        << false << "m"
        << "u"
        << "p" << 0 << QString();
    QTest::newRow("success true")
        << QByteArray(
               R"({"op":"create","body":"raw:{\"success\":true,\"message\":\"m\",\"username\":\"u\",\"password\":\"p\"}"})")
        << true << "m"
        << "u"
        << "p" << 0 << QString();
    // A null success is a present key without a value: it reads as false and raises no missing-key
    // error.
    QTest::newRow("nulls")
        << QByteArray(
               R"({"op":"create","body":"raw:{\"success\":null,\"message\":null,\"username\":\"u\",\"password\":null}"})")
        << false << QString() << "u" << QString() << 0 << QString();
    QTest::newRow("wrong types give no values")
        << QByteArray(R"({"op":"create","body":"wrong-types"})") << false << QString() << QString()
        << QString() << 0 << QString();
    QTest::newRow("status 500 with a JSON object is an answer")
        << QByteArray(
               R"({"op":"create","status":500,"body":"raw:{\"success\":1,\"message\":\"m\",\"username\":\"u\",\"password\":\"p\"}"})")
        << true << "m"
        << "u"
        << "p" << 0 << QString();
    // The failure never reached the reply parser, so the transport code arrives and not -21.
    QTest::newRow("dropped connection")
        << QByteArray(R"({"op":"create","drop":true})") << false << QString() << QString()
        << QString() << -1005 << "The network connection was lost.";
}

void TestZRIdentityServer::accountCreationReplies() {
    QFETCH(QByteArray, fault);
    QFETCH(bool, success);
    QFETCH(QString, message);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(int, code);
    QFETCH(QString, description);
    setFault(fault);
    const CreateResult result = create(AccountKey);
    QCOMPARE(result.success, success);
    QCOMPARE(result.message, message);
    QCOMPARE(result.message.isNull(), message.isNull());
    QCOMPARE(result.username, username);
    QCOMPARE(result.password, password);
    QCOMPARE(result.password.isNull(), password.isNull());
    if (code == 0) {
        QVERIFY2(result.error.isNull(), qPrintable(result.error.debugDescription()));
        return;
    }
    QCOMPARE(result.error.code(), code);
    QCOMPARE(result.error.localizedDescription(), description);
    // Holds for all error rows, even for bodies the parser refused: account creation adds no
    // underlying error, whereas the label settings do.
    QVERIFY(result.error.underlyingError().isNull());
}

// Old credentials are removed first, so the comparison at the end can only be met by what this
// call stored.
void TestZRIdentityServer::registerVpnApiStoresTheCredentials() {
    AppStorageManager::sharedManager()->removeVpnCredentials();
    // errorText starts with a text, so the null check below passes only if the completion has
    // overwritten it.
    QString username, password, errorText = QStringLiteral("unset");
    CallCheck check;
    ZRIdentityServer::sharedManager()->registerVpnApi([&](QString u, QString p, QString e) {
        check.complete();
        username = u;
        password = p;
        errorText = e;
    });
    check.returned = true;
    QTRY_VERIFY_WITH_TIMEOUT(check.done, Wait);
    QVERIFY(!check.inside && check.onMain);
    QVERIFY2(errorText.isNull(), qPrintable(errorText));
    QVERIFY(!username.isEmpty() && !password.isEmpty());
    // Read as soon as the completion has been seen, so the credentials must already have been
    // stored by then.
    const VpnCredentials stored = AppStorageManager::sharedManager()->getVpnCredentials();
    QCOMPARE(stored.username, username);
    QCOMPARE(stored.password, password);
}

void TestZRIdentityServer::registerVpnApiGivesTheErrorText() {
    setFault(R"({"op":"create","drop":true})");
    // The starting values are the reverse of the success test: the credentials begin filled, so
    // finding them null shows that the completion delivered nulls.
    QString username = QStringLiteral("unset"), password = QStringLiteral("unset"), errorText;
    bool done = false;
    ZRIdentityServer::sharedManager()->registerVpnApi([&](QString u, QString p, QString e) {
        done = true;
        username = u;
        password = p;
        errorText = e;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, Wait);
    QVERIFY(username.isNull() && password.isNull());
    // The completion receives the error's description as plain text, without domain or code.
    QCOMPARE(errorText, QStringLiteral("The network connection was lost."));
}

// An empty fault means that the provider answers normally; init has already cleared whatever an
// earlier row had set.
void TestZRIdentityServer::installEvent_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("country");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("underlyingCode");
    QTest::newRow("sent") << QByteArray() << "CH" << true << 0 << 0;
    // The country is optional: a null one must neither stop the event nor cause an error.
    QTest::newRow("sent without country") << QByteArray() << QString() << true << 0 << 0;
    QTest::newRow("key missing") << QByteArray(R"({"op":"installstats","body":"missing-keys"})")
                                 << "CH" << false << -32 << 0;
    QTest::newRow("bare string") << QByteArray(R"({"op":"installstats","body":"string"})") << "CH"
                                 << false << -1 << 3840;
    QTest::newRow("dropped") << QByteArray(R"({"op":"installstats","drop":true})") << "CH" << false
                             << -1005 << 0;
}

void TestZRIdentityServer::installEvent() {
    QFETCH(QByteArray, fault);
    QFETCH(QString, country);
    QFETCH(bool, sent);
    QFETCH(int, code);
    QFETCH(int, underlyingCode);
    if (!fault.isEmpty()) {
        setFault(fault);
    }
    bool done = false;
    // Starts as the opposite of what the row expects, so the later comparison cannot pass on the
    // initial value.
    bool result = !sent;
    Error error;
    ZRIdentityServer::sharedManager()->reportAnalyticsEventForLabelID(
        QStringLiteral("20017"), DeviceID, QStringLiteral("machine"), QStringLiteral("en"), country,
        QStringLiteral("2.1"), 1, true, [&](bool s, Error e) {
            done = true;
            result = s;
            error = e;
        });
    QTRY_VERIFY_WITH_TIMEOUT(done, Wait);
    QCOMPARE(result, sent);
    QCOMPARE(error.code(), code);
    QCOMPARE(error.underlyingError().code(), underlyingCode);
    // Code -1 stands for a body that could not be read. The text calls the request
    // 'install-event', while the provider's fault is set under "installstats".
    if (code == -1) {
        QCOMPARE(error.localizedDescription(),
                 QStringLiteral("Deserialize response body failed for request 'install-event'."));
    }
}

// Collects log lines while calls end in different ways: success, partial reply, unreadable reply,
// dropped connection and refused connection. Afterwards no line may contain a password, the
// account key or the path of the create request.
void TestZRIdentityServer::secretsNeverReachTheLog() {
    auto lines = std::make_shared<QStringList>();
    auto mutex = std::make_shared<QMutex>();
    // Lines may be logged from the session's thread as well as from this one, so the list is
    // guarded by a mutex. The hook holds its own references to both.
    const int hook = platform::Log::addHook([lines, mutex](const platform::LogRecord& record) {
        QMutexLocker lock(mutex.get());
        lines->append(record.subsystem + QLatin1Char(' ') + record.message);
    });

    QStringList passwords;
    // Empty passwords are left out because every string contains the empty one, so each line would
    // count as a leak.
    const auto remember = [&](const CreateResult& r) {
        if (!r.password.isEmpty()) {
            passwords << r.password;
        }
    };
    requestLabels();
    remember(create(AccountKey));
    setFault(
        R"({"op":"create","body":"raw:{\"success\":1,\"username\":\"u\",\"password\":\"pw-in-body-91\"}"})");
    remember(create(AccountKey));
    // username and message are missing, so this takes the error path while the body still holds a
    // password.
    setFault(R"({"op":"create","body":"raw:{\"success\":1,\"password\":\"pw-partial-body-92\"}"})");
    remember(create(AccountKey));
    setFault(R"({"op":"create","body":"raw:not json pw-text-93"})");
    create(AccountKey);
    // Nothing can be parsed from that body, so no password comes back in the result and the text
    // has to be added by hand.
    passwords << QStringLiteral("pw-text-93");
    setFault(R"({"op":"create","drop":true})");
    create(AccountKey);
    // Clears the dropped-connection fault, so that registerVpnApi gets a real account and a real
    // password to look for.
    init();
    bool done = false;
    ZRIdentityServer::sharedManager()->registerVpnApi([&](QString, QString p, QString) {
        passwords << p;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, Wait);
    // Nothing listens at this address, so the messages about a failed connection are covered too.
    writeBundle(QStringLiteral("https://localhost:%1").arg(freePort()));
    create(AccountKey);
    platform::Log::removeHook(hook);

    // Held during the whole search, because the hook appends to the same list under this lock.
    QMutexLocker lock(mutex.get());
    // With no lines collected the search below would pass without testing anything. The number of
    // lines and the known success message show that the hook did receive this code's output.
    QVERIFY(lines->size() > 10);
    QVERIFY(lines->join('\n').contains(QStringLiteral("Request registerVpn. request success")));
    // At most five are gathered: two from created accounts, two from prepared bodies and one added
    // by hand. Fewer than three would mean that the calls did not deliver what the search needs.
    QVERIFY(passwords.size() >= 3);
    QStringList secrets = passwords;
    // The search is case-sensitive, so the changed forms of the key are listed one by one. The
    // path part catches a logged request URL even if the key in it were masked.
    secrets << AccountKey << AccountKey.toUpper() << AccountKey.toLower()
            << QStringLiteral("vpnapi/create");
    for (const QString& line : qAsConst(*lines)) {
        for (const QString& secret : qAsConst(secrets)) {
            QVERIFY2(!line.contains(secret, Qt::CaseSensitive),
                     qPrintable(QStringLiteral("a log line holds a secret: ") + line));
        }
    }
}

// Creates the application object from which CallCheck learns the main thread, and whose event loop
// delivers the completions.
QTEST_MAIN(TestZRIdentityServer)
#include "test_zridentity_server.moc"
