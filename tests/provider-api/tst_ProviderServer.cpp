// provider-api over HTTPS, as the client reaches it: every operation, the
// accounts file, the faults and the signed update package.
#include "ProviderProcess.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <sys/stat.h>

namespace {

// The outcome of one request. A status of 0 means that no HTTP answer arrived, and error then
// tells why. With an HTTP answer the body is filled in whatever the status is.
struct Answer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    // A body that is not JSON gives a null document, so callers can chain object() or array() and
    // get an empty one.
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// True only for a normal exit with code 0 within 30 seconds. A program that cannot start, crashes
// or hangs gives false like one that reports failure; a hanging one is killed by the QProcess
// destructor.
bool runTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The package signature: Ed25519 over the SHA-512 digest of the package's bytes.
bool verifyPackageSignature(const QByteArray& publicPem, const QByteArray& data,
                            const QByteArray& sig) {
    // The package is hashed here first, and the 64 digest bytes are then the message whose
    // signature is checked. Passing the package itself to the verification would fail for a good
    // signature.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &digestLength, EVP_sha512(),
                   nullptr) != 1)
        return false;
    // The BIO reads the PEM text in place, so publicPem must live as long as it does. Each OpenSSL
    // object is held with its own free function and is released on every return.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(publicPem.constData(), publicPem.size()), &BIO_free);
    // Null if the text holds no public key, for instance when readAll() found no file; the test of
    // key below turns that into false.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 hashes its message internally, so no digest is named in the init call and the
    // verification is done in one step, without updates. The results are compared with 1 because
    // OpenSSL can report errors as negative numbers, which would count as true.
    return key && ctx &&
           EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()),
                            size_t(sig.size()), digest, digestLength) == 1;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Null and undefined values both end up as "null". The results are string literals and stay valid
// for the whole run.
const char* typeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return "string";
    case QJsonValue::Double:
        return "number";
    case QJsonValue::Bool:
        return "bool";
    case QJsonValue::Array:
        return "array";
    case QJsonValue::Object:
        return "object";
    default:
        return "null";
    }
}

// "key:type" for every key of the object, sorted.
QStringList keyTypes(const QJsonObject& object) {
    // Callers compare this with a list written by hand, which therefore has to be in sorted order
    // too. The colon sorts before letters: country:string comes before countryName:string.
    QStringList out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out << it.key() + QLatin1Char(':') + QLatin1String(typeName(it.value()));
    out.sort();
    return out;
}

// Holds no character that needs encoding, as it is put straight into URL paths.
const QString device = QStringLiteral("D3V1CE-0001");
const QString query = QStringLiteral("?deviceType=2&keyFromStore=false&engine=1");

} // namespace

// One server process, started in initTestCase(), serves all the tests, so its accounts file and
// its log grow from test to test. QTest runs the slots in the order declared here, and the log
// test must stay last: it looks for passwords and requests of earlier tests. Requests go through
// fetch(), faults through setFault(), and cleanup() removes the faults after each test.
class ProviderServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void test_jsonOperations_data();
    void test_jsonOperations();
    void test_serverListHasOneDefault();
    void test_accountsFile();
    void test_countryConfiguration_data();
    void test_countryConfiguration();
    void test_updateFiles();
    void test_faults_data();
    void test_faults();
    void test_faultOnPackageSpoilsItsSignature();
    void test_faultControlRefusesBadFaults();
    void test_logHoldsNoSecrets();

private:
    Answer fetch(const QString& path, const QByteArray& method = "GET",
                 const QByteArray& body = QByteArray(), int transferTimeoutMs = 0);
    Answer setFault(const QJsonObject& fault);

    QTemporaryDir dir_;
    // Stays null until initTestCase() has prepared the certificates, keys and package that the
    // process is given.
    std::unique_ptr<ProviderProcess> provider_;
    QNetworkAccessManager network_;
    // Set on each request by fetch(); without it the server's certificate would not be accepted.
    QSslConfiguration tls_;
    // The bytes written to the package file, kept for comparison with the download.
    QByteArray package_;
    // Filled by test_jsonOperations() and test_accountsFile(), read by test_logHoldsNoSecrets().
    QStringList issuedPasswords_;
};

// The order matters: certificates, signing key and package must be on disk before the process
// starts, because it is given their paths.
void ProviderServerTest::initTestCase() {
    QVERIFY(dir_.isValid());
    const QString pki = dir_.filePath(QStringLiteral("pki"));
    QVERIFY(runTool(QStringLiteral("bash"),
                    {QStringLiteral(VPN_SOURCE_DIR "/tests/support/make-test-pki"), pki}));
    QVERIFY(
        runTool(QStringLiteral("openssl"),
                {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                 QStringLiteral("-out"), dir_.filePath(QStringLiteral("sign.pem"))}));
    QVERIFY(runTool(QStringLiteral("openssl"),
                    {QStringLiteral("pkey"), QStringLiteral("-in"),
                     dir_.filePath(QStringLiteral("sign.pem")), QStringLiteral("-pubout"),
                     QStringLiteral("-out"), dir_.filePath(QStringLiteral("sign.pub"))}));
    // Holds 4 + 4096 + 14 = 4114 bytes.
    package_ = QByteArray("xar!") + QByteArray(4096, '\x5a') + QByteArray("end of package");
    QFile pkg(dir_.filePath(QStringLiteral("VPN.pkg")));
    QVERIFY(pkg.open(QIODevice::WriteOnly));
    pkg.write(package_);
    // Closing writes out what is still buffered, so the server finds the whole file. The name
    // stays available for the arguments below.
    pkg.close();

    const QList<QSslCertificate> ca = QSslCertificate::fromPath(pki + QStringLiteral("/ca.crt"));
    // A path that cannot be read gives an empty list and not an error, which would surface only
    // later as failed handshakes.
    QCOMPARE(ca.size(), 1);
    // Works on a copy, so the default configuration of the process is not touched.
    tls_ = QSslConfiguration::defaultConfiguration();
    tls_.setCaCertificates(ca); // only the test CA; verification stays on
    tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);

    provider_ = std::make_unique<ProviderProcess>();
    // --test-control opens the /_test/faults path that setFault() and cleanup() depend on. The
    // version differs from the default, 2.1.45, so test_updateFiles() can tell that the option
    // took effect. The CA that signs the server certificate is also the one served inside the
    // OpenVPN configurations.
    QVERIFY(provider_->start({
        QStringLiteral("--cert"),
        pki + QStringLiteral("/server.crt"),
        QStringLiteral("--key"),
        pki + QStringLiteral("/server.key"),
        QStringLiteral("--accounts"),
        dir_.filePath(QStringLiteral("accounts")),
        QStringLiteral("--vpn-ca"),
        pki + QStringLiteral("/ca.crt"),
        QStringLiteral("--package"),
        pkg.fileName(),
        QStringLiteral("--signing-key"),
        dir_.filePath(QStringLiteral("sign.pem")),
        QStringLiteral("--latest-version"),
        QStringLiteral("2.1.46"),
        QStringLiteral("--test-control"),
    }));
    QVERIFY(provider_->url().startsWith(QLatin1String("https://")));
}

// Runs after each test function and each data row, also after a failed one, so a fault left behind
// cannot change the next answers.
void ProviderServerTest::cleanup() {
    QCOMPARE(fetch(QStringLiteral("/_test/faults"), "DELETE").status, 200);
}

// Also called when initTestCase() failed, possibly before the process object existed. Stopping is
// itself a check: a server that does not end as stop() expects fails the run.
void ProviderServerTest::cleanupTestCase() {
    if (provider_)
        QVERIFY(provider_->stop());
}

// Sends a request and waits in a local event loop, at most 60 seconds. If that time runs out, the
// reply is aborted and reported as TimeoutError with status 0. The time-out passed in by the
// caller is the client's own and ends the reply earlier, as OperationCanceledError.
Answer ProviderServerTest::fetch(const QString& path, const QByteArray& method,
                                 const QByteArray& body, int transferTimeoutMs) {
    QNetworkRequest request(QUrl(provider_->url() + path));
    request.setSslConfiguration(tls_);
    // The same URL gives different answers as faults come and go, so each call has to reach the
    // server.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // With 0 the request gets no transfer time-out, and only the 60 seconds below limit the wait.
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    // The type is set for any body, including those sent on purpose as broken JSON.
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Takes the verb as bytes, so GET, POST and DELETE share this one path.
    QNetworkReply* reply = network_.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Answer answer;
    if (!reply->isFinished()) {
        reply->abort();
        answer.error = QNetworkReply::TimeoutError;
    } else {
        // Qt also reports statuses such as 404 or 500 as errors. Tests that expect one of those
        // compare the status and leave error alone.
        answer.error = reply->error();
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An aborted reply is closed, and reading from it would only produce a warning.
        if (reply->isOpen())
            answer.body = reply->readAll();
    }
    reply->deleteLater();
    return answer;
}

// Posts the fault as JSON. Callers must check for status 200, since a refused fault changes
// nothing and the test would then look at an ordinary answer. An accepted fault stays until a
// DELETE.
Answer ProviderServerTest::setFault(const QJsonObject& fault) {
    return fetch(QStringLiteral("/_test/faults"), "POST",
                 QJsonDocument(fault).toJson(QJsonDocument::Compact));
}

void ProviderServerTest::test_jsonOperations_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    // The full sorted list of key:type pairs, so an extra key fails the row just as a missing one
    // does.
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("label settings")
        << QStringLiteral("/api1/Configuration/labelsettings/20017/en/%1/2.1").arg(device)
        << QByteArray("GET") << QByteArray()
        << QStringList{"linkafterinstall:string", "linkafteruninstall:string", "support:string"};
    // Written without arg(), which would take %20 and %2 as place markers. The last but one
    // segment decodes to "a b/c" and must still count as one.
    QTest::newRow("label settings, encoded segments")
        << QStringLiteral("/api1/Configuration/labelsettings/20017/zh-Hans/a%20b%2Fc/2.1")
        << QByteArray("GET") << QByteArray()
        << QStringList{"linkafterinstall:string", "linkafteruninstall:string", "support:string"};
    const QStringList account = {"message:string", "password:string", "success:number",
                                 "username:string"};
    QTest::newRow("account creation")
        << QStringLiteral("/api1/vpnapi/create/20017/K3Y/%1%2").arg(device, query)
        << QByteArray("GET") << QByteArray() << account;
    QTest::newRow("account creation, no key")
        << QStringLiteral("/api1/vpnapi/create/20017//%1%2").arg(device, query) << QByteArray("GET")
        << QByteArray() << account;
    // The path ends in 20017// before the query: key and device are both empty, and an account is
    // still given.
    QTest::newRow("account creation, no key and no device")
        << QStringLiteral("/api1/vpnapi/create/20017//%1").arg(query) << QByteArray("GET")
        << QByteArray() << account;
    QTest::newRow("install event")
        << QStringLiteral("/Configuration/installstats") << QByteArray("POST")
        << QByteArray(R"({"labelId":"20017","mac":"D","isoLang":"en","isInstall":true,)"
                      R"("lang":"en","appVer":"2.1.45","machineId":"M","mark":0})")
        << QStringList{"sent:bool"};
    QTest::newRow("ip to country")
        << QStringLiteral("/api1/helper/iptocountry") << QByteArray("GET") << QByteArray()
        << QStringList{"country:string", "countryName:string", "ip:string"};
    // The 1 in front of %2 is the country id: the path ends in /2.1/1?deviceType=2 and so on.
    QTest::newRow("country configuration")
        << QStringLiteral("/api1/vpnapi/serverovpn/20017/KEY/%1/2.1/1%2").arg(device, query)
        << QByteArray("GET") << QByteArray()
        << QStringList{"ovpn:string", "serverAddress:string", "serverPort:number"};
    QTest::newRow("server list (each element)")
        << QStringLiteral("/api1/vpnapi/serverlist/20017/KEY/%1/2.1%2").arg(device, query)
        << QByteArray("GET") << QByteArray()
        << QStringList{"continent:string",      "countryIso:string",  "countryName:string",
                       "countryNumeric:number", "dateCreated:number", "dateModified:number",
                       "enabled:bool",          "id:number",          "isDefault:bool",
                       "serverAddress:string"};
}

void ProviderServerTest::test_jsonOperations() {
    QFETCH(QString, path);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, keys);

    const Answer answer = fetch(path, method, body);
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QCOMPARE(answer.status, 200);
    const QJsonDocument doc = answer.json();
    // Only the server list is an array. It must not be empty, or the loop over its elements would
    // pass without checking one.
    if (doc.isArray()) {
        QVERIFY(!doc.array().isEmpty());
        for (const QJsonValue& element : doc.array())
            QCOMPARE(keyTypes(element.toObject()), keys);
    } else {
        QVERIFY(doc.isObject());
        QCOMPARE(keyTypes(doc.object()), keys);
    }
    // For an array this is an empty object, so the checks below are skipped for the server list.
    const QJsonObject object = doc.object();
    if (object.contains(QLatin1String("success"))) {
        QCOMPARE(object.value(QLatin1String("success")).toInt(), 1);
        // Kept so that the last test can search the log for it.
        issuedPasswords_ << object.value(QLatin1String("password")).toString();
    }
    if (object.contains(QLatin1String("sent")))
        QCOMPARE(object.value(QLatin1String("sent")).toBool(), true);
    if (object.contains(QLatin1String("ip"))) {
        // The server reports the address it sees, and the test connects over loopback.
        QCOMPARE(object.value(QLatin1String("ip")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(object.value(QLatin1String("country")).toString().size(), 2);
    }
}

// Ids must be unique and not zero, and exactly one country may be the default. An empty list fails
// too, as its sum of defaults is 0.
void ProviderServerTest::test_serverListHasOneDefault() {
    const Answer answer =
        fetch(QStringLiteral("/api1/vpnapi/serverlist/20017/KEY/%1/2.1%2").arg(device, query));
    int defaults = 0;
    QSet<qint64> ids;
    for (const QJsonValue& element : answer.json().array()) {
        const QJsonObject country = element.toObject();
        defaults += country.value(QLatin1String("isDefault")).toBool() ? 1 : 0;
        QVERIFY(country.value(QLatin1String("id")).toInt() != 0);
        ids.insert(country.value(QLatin1String("id")).toInt());
        QVERIFY(!country.value(QLatin1String("countryName")).toString().isEmpty());
    }
    QCOMPARE(defaults, 1);
    // A set drops repeated values, so it is smaller than the list if an id occurs twice.
    QCOMPARE(ids.size(), answer.json().array().size());
}

void ProviderServerTest::test_accountsFile() {
    const QString path = QStringLiteral("/api1/vpnapi/create/20017/K3Y/%1%2");
    // The three requests differ only in the device, so that alone decides which account is
    // returned.
    const QJsonObject first = fetch(path.arg(QStringLiteral("SAME-DEVICE"), query)).json().object();
    const QJsonObject again = fetch(path.arg(QStringLiteral("SAME-DEVICE"), query)).json().object();
    const QJsonObject other =
        fetch(path.arg(QStringLiteral("OTHER-DEVICE"), query)).json().object();
    const QString user = first.value(QLatin1String("username")).toString();
    const QString password = first.value(QLatin1String("password")).toString();
    issuedPasswords_ << password << other.value(QLatin1String("password")).toString();

    // The same device gets its account again; another device a new one.
    QCOMPARE(again.value(QLatin1String("username")).toString(), user);
    QCOMPARE(again.value(QLatin1String("password")).toString(), password);
    QVERIFY(other.value(QLatin1String("username")).toString() != user);
    QVERIFY(other.value(QLatin1String("password")).toString() != password);
    QVERIFY(password.size() >= 16);

    const QString accounts = dir_.filePath(QStringLiteral("accounts"));
    // The word struct is needed because the function stat hides the type of the same name.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(accounts).constData(), &st), 0);
    // The mask 07777 includes the set-id and sticky bits, so the mode must be exactly 0600: the
    // passwords are readable by the owner alone.
    QCOMPARE(int(st.st_mode & 07777), 0600);
    const QList<QByteArray> lines = readAll(accounts).split('\n');
    // One account per line, name and password separated by a tab. A count of 1 shows that the
    // repeated request added no second line.
    QCOMPARE(lines.count(user.toLatin1() + '\t' + password.toLatin1()), 1);
    QVERIFY(lines.contains(other.value(QLatin1String("username")).toString().toLatin1() + '\t' +
                           other.value(QLatin1String("password")).toString().toLatin1()));
    // The last line must be ended as well, or a line added after it would be joined to it.
    QVERIFY(readAll(accounts).endsWith('\n'));

    // The test OpenVPN server's credential check accepts the pair and nothing else.
    const QString credentials = dir_.filePath(QStringLiteral("credentials"));
    const QString verify = QStringLiteral(VPN_SOURCE_DIR "/tests/support/openvpn-verify-account");
    QFile file(credentials);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The script is given a file with the name on the first line and the password on the second.
    // It is closed before the script runs, so that both lines are on disk.
    file.write(user.toLatin1() + '\n' + password.toLatin1() + '\n');
    file.close();
    QVERIFY(runTool(QStringLiteral("sh"), {verify, accounts, credentials}));
    // Opening for writing truncates the file, so only the right name with a wrong password
    // remains.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(user.toLatin1() + "\nwrong\n");
    file.close();
    // runTool() is also false if the script cannot run at all; the accepted pair just before shows
    // that it can.
    QVERIFY(!runTool(QStringLiteral("sh"), {verify, accounts, credentials}));
}

void ProviderServerTest::test_countryConfiguration_data() {
    QTest::addColumn<QString>("countryId");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("proto");

    // The server is started without --data, so these ids belong to the demo set, where country 1
    // uses udp and country 3 tcp.
    QTest::newRow("udp country") << QStringLiteral("1") << 200 << QStringLiteral("proto udp");
    QTest::newRow("tcp country") << QStringLiteral("3") << 200
                                 << QStringLiteral("proto tcp-client");
    QTest::newRow("unknown country") << QStringLiteral("999") << 404 << QString();
    // An id that is not a number is answered like an unknown one, with 404.
    QTest::newRow("not a number") << QStringLiteral("x") << 404 << QString();
}

void ProviderServerTest::test_countryConfiguration() {
    QFETCH(QString, countryId);
    QFETCH(int, status);
    QFETCH(QString, proto);

    const Answer answer = fetch(QStringLiteral("/api1/vpnapi/serverovpn/20017/KEY/%1/2.1/%2%3")
                                    .arg(device, countryId, query));
    QCOMPARE(answer.status, status);
    const QJsonObject object = answer.json().object();
    // A refusal is still a JSON object but has none of the three configuration keys, so it cannot
    // be mistaken for a configuration.
    if (status != 200) {
        QVERIFY(answer.json().isObject());
        QVERIFY(!object.contains(QLatin1String("ovpn")));
        QVERIFY(!object.contains(QLatin1String("serverAddress")));
        QVERIFY(!object.contains(QLatin1String("serverPort")));
        return;
    }
    const QString ovpn = object.value(QLatin1String("ovpn")).toString();
    // Split so that contains() compares whole lines: a longer line that merely starts with "proto
    // udp" would not match.
    const QStringList lines = ovpn.split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("client")));
    QVERIFY(lines.contains(proto));
    // The remote line inside the text must agree with the address and port given beside it.
    QVERIFY(lines.contains(QStringLiteral("remote %1 %2")
                               .arg(object.value(QLatin1String("serverAddress")).toString())
                               .arg(object.value(QLatin1String("serverPort")).toInt())));
    // One bare directive: the client rewrites every occurrence of the word.
    QCOMPARE(ovpn.count(QStringLiteral("auth-user-pass")), 1);
    QVERIFY(lines.contains(QStringLiteral("auth-user-pass")));
    // The final line break of the file is trimmed, because the pattern brings its own break before
    // </ca>.
    const QByteArray ca = readAll(dir_.filePath(QStringLiteral("pki/ca.crt"))).trimmed();
    QVERIFY(ovpn.contains(QStringLiteral("<ca>\n%1\n</ca>").arg(QString::fromLatin1(ca))));
}

void ProviderServerTest::test_updateFiles() {
    const Answer latest = fetch(QStringLiteral("/update/latest"));
    QCOMPARE(latest.status, 200);
    // The body is the bare version, without a line break or JSON around it.
    QCOMPARE(latest.body, QByteArray("2.1.46"));

    const Answer package = fetch(QStringLiteral("/update/VPNbyCalvenor.deb"));
    QCOMPARE(package.status, 200);
    QCOMPARE(package.body, package_);

    const Answer signature = fetch(QStringLiteral("/update/VPNbyCalvenor.deb.sig"));
    QCOMPARE(signature.status, 200);
    // The raw length of an Ed25519 signature, so the file is neither PEM nor base64 text.
    QCOMPARE(signature.body.size(), 64);
    const QByteArray publicKey = readAll(dir_.filePath(QStringLiteral("sign.pub")));
    QVERIFY(verifyPackageSignature(publicKey, package.body, signature.body));
    // The counter-check: one added byte must spoil the signature, which shows that the helper can
    // say no.
    QVERIFY(!verifyPackageSignature(publicKey, package.body + "x", signature.body));

    const Answer probe = fetch(QStringLiteral("/"));
    QCOMPARE(probe.error, QNetworkReply::NoError);
    QCOMPARE(probe.status, 200);
}

void ProviderServerTest::test_faults_data() {
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("status");    // 0: no HTTP answer at all
    QTest::addColumn<QString>("shape"); // what the body is
    // Compared only when status is 0. The rows with 500 and 503 hold NoError here although Qt
    // reports an error for them.
    QTest::addColumn<int>("error");
    // The client's own transfer time-out; 0: none, the answer (or the dropped
    // connection) is waited for, however long a loaded machine takes.
    QTest::addColumn<int>("clientTimeoutMs");

    // A single operation takes all the faults, so test_faults() can check that another one is not
    // affected.
    const QString op = QStringLiteral("labelsettings");
    // A status alone leaves the body as it is, with its three keys.
    QTest::newRow("status") << QJsonObject{{"op", op}, {"status", 500}} << 500
                            << QStringLiteral("normal") << int(QNetworkReply::NoError) << 0;
    QTest::newRow("malformed") << QJsonObject{{"op", op}, {"body", "malformed"}} << 200
                               << QStringLiteral("not json") << int(QNetworkReply::NoError) << 0;
    QTest::newRow("array") << QJsonObject{{"op", op}, {"body", "array"}} << 200
                           << QStringLiteral("array") << int(QNetworkReply::NoError) << 0;
    QTest::newRow("string") << QJsonObject{{"op", op}, {"body", "string"}} << 200
                            << QStringLiteral("string") << int(QNetworkReply::NoError) << 0;
    QTest::newRow("empty") << QJsonObject{{"op", op}, {"body", "empty"}} << 200
                           << QStringLiteral("empty") << int(QNetworkReply::NoError) << 0;
    QTest::newRow("missing keys") << QJsonObject{{"op", op}, {"body", "missing-keys"}} << 200
                                  << QStringLiteral("no keys") << int(QNetworkReply::NoError) << 0;
    QTest::newRow("wrong types") << QJsonObject{{"op", op}, {"body", "wrong-types"}} << 200
                                 << QStringLiteral("wrong types") << int(QNetworkReply::NoError)
                                 << 0;
    // Everything after raw: is served unchanged, so a body of any form can be tried; here support
    // is null instead of a text.
    QTest::newRow("raw text") << QJsonObject{{"op", op}, {"body", "raw:{\"support\":null}"}} << 200
                              << QStringLiteral("raw") << int(QNetworkReply::NoError) << 0;
    // Status and body can be set in one fault, and both take effect.
    QTest::newRow("status and body")
        << QJsonObject{{"op", op}, {"status", 503}, {"body", "empty"}} << 503
        << QStringLiteral("empty") << int(QNetworkReply::NoError) << 0;
    // The server closes the connection without answering, which the client sees as a closed remote
    // host and not as a time-out.
    QTest::newRow("drop") << QJsonObject{{"op", op}, {"drop", true}} << 0 << QStringLiteral("none")
                          << int(QNetworkReply::RemoteHostClosedError) << 0;
    // The client's own time-out runs out while the answer waits, far longer.
    QTest::newRow("delay") << QJsonObject{{"op", op}, {"delayMs", 60000}} << 0
                           << QStringLiteral("none") << int(QNetworkReply::OperationCanceledError)
                           << 2000;
}

void ProviderServerTest::test_faults() {
    QFETCH(QJsonObject, fault);
    QFETCH(int, status);
    QFETCH(QString, shape);
    QFETCH(int, error);
    QFETCH(int, clientTimeoutMs);

    // The fault must be in place before the request, and 200 confirms that the server took it.
    QCOMPARE(setFault(fault).status, 200);
    const QString path =
        QStringLiteral("/api1/Configuration/labelsettings/20017/en/%1/2.1").arg(device);
    const Answer answer = fetch(path, "GET", QByteArray(), clientTimeoutMs);
    QCOMPARE(answer.status, status);
    if (status == 0) {
        QCOMPARE(int(answer.error), error); // no HTTP answer: a transport failure
    } else {
        const QJsonDocument doc = QJsonDocument::fromJson(answer.body);
        if (shape == QLatin1String("normal")) {
            QCOMPARE(doc.object().size(), 3);
        } else if (shape == QLatin1String("not json") || shape == QLatin1String("empty")) {
            // Broken and empty bodies both parse to a null document; the next line tells them
            // apart by whether there are bytes at all.
            QVERIFY(doc.isNull());
            QCOMPARE(answer.body.isEmpty(), shape == QLatin1String("empty"));
        } else if (shape == QLatin1String("array")) {
            QVERIFY(doc.isArray());
        } else if (shape == QLatin1String("string")) {
            QVERIFY(doc.isNull()); // a fragment: the client's parser refuses it
            QVERIFY(answer.body.startsWith('"') && answer.body.endsWith('"'));
        } else if (shape == QLatin1String("no keys")) {
            QVERIFY(doc.isObject());
            QVERIFY(doc.object().isEmpty());
        } else if (shape == QLatin1String("wrong types")) {
            // The keys are all there, but none has the string type that the normal answer gives
            // them.
            QCOMPARE(doc.object().size(), 3);
            for (const QJsonValue& value : doc.object())
                QVERIFY(!value.isString());
        } else if (shape == QLatin1String("raw")) {
            QCOMPARE(answer.body, QByteArray("{\"support\":null}"));
        }
    }

    // Other operations stay as they were; clearing the faults restores this one.
    QCOMPARE(fetch(QStringLiteral("/api1/helper/iptocountry")).status, 200);
    // Cleared here and not left to cleanup(), because the restored answer is part of what is
    // tested.
    QCOMPARE(fetch(QStringLiteral("/_test/faults"), "DELETE").status, 200);
    const Answer restored = fetch(path);
    QCOMPARE(restored.status, 200);
    QCOMPARE(restored.json().object().size(), 3);
}

// The fault changes the package but keeps its length, so only the signature can show the
// difference. The signature is fetched while the fault is active, and it must not fit the spoiled
// bytes.
void ProviderServerTest::test_faultOnPackageSpoilsItsSignature() {
    QCOMPARE(setFault({{"op", "package"}, {"body", "malformed"}}).status, 200);
    const Answer package = fetch(QStringLiteral("/update/VPNbyCalvenor.deb"));
    const Answer signature = fetch(QStringLiteral("/update/VPNbyCalvenor.deb.sig"));
    QCOMPARE(package.body.size(), package_.size());
    QVERIFY(package.body != package_);
    QVERIFY(!verifyPackageSignature(readAll(dir_.filePath(QStringLiteral("sign.pub"))),
                                    package.body, signature.body));
}

void ProviderServerTest::test_faultControlRefusesBadFaults() {
    // Each body breaks one rule, such as a status of 99, a status given as text, a negative delay
    // or an unknown key. The fault missing-keys is known but refused for latest, whose answer is
    // plain text and has no keys to lose.
    const QList<QByteArray> bad = {
        "not json",
        R"({"op":"nosuchop","status":500})",
        R"({"op":"create","status":99})",
        R"({"op":"create","status":"500"})",
        R"({"op":"create","body":"sideways"})",
        R"({"op":"latest","body":"missing-keys"})",
        R"({"op":"create","delayMs":-1})",
        R"({"op":"create","colour":"red"})",
    };
    for (const QByteArray& body : bad) {
        const Answer answer = fetch(QStringLiteral("/_test/faults"), "POST", body);
        // These bodies are not named data rows, so the body itself is printed to tell which one
        // failed.
        QVERIFY2(answer.status == 400, body.constData());
        QVERIFY(answer.json().object().value(QLatin1String("error")).isString());
    }
    // Most of the refused faults name create; a normal answer shows that none of them was applied
    // in part.
    QCOMPARE(fetch(QStringLiteral("/api1/vpnapi/create/20017/K/D%1").arg(query)).status, 200);
}

// Makes one request with a key that is easy to find, then searches all the error output read from
// the server. A log line holds the method, operation name and status, but not the path, in which
// the key stands.
void ProviderServerTest::test_logHoldsNoSecrets() {
    fetch(QStringLiteral("/api1/vpnapi/create/20017/SECRET-ACCOUNT-KEY/%1%2").arg(device, query));
    const QByteArray log = provider_->standardError();
    QVERIFY(log.contains("provider-api: GET create 200"));
    // This test does not ask for the server list itself; the line comes from the earlier tests.
    QVERIFY(log.contains("provider-api: GET serverlist 200"));
    QVERIFY(!log.contains("SECRET-ACCOUNT-KEY"));
    QVERIFY(!log.contains("K3Y"));
    // Without a collected password the loop below would pass without checking anything.
    QVERIFY(!issuedPasswords_.isEmpty());
    // qAsConst keeps the range loop from detaching, that is copying, the shared list.
    for (const QString& password : qAsConst(issuedPasswords_))
        QVERIFY(!log.contains(password.toLatin1()));
}

// Network requests and processes need an application object with an event loop, but no display.
QTEST_GUILESS_MAIN(ProviderServerTest)
#include "tst_ProviderServer.moc"
