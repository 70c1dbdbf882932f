// provider-api's command line: refused options, a data file, faults given at
// start, plain HTTP on loopback and a clean end on SIGTERM.
#include "ProviderProcess.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Sends one GET and blocks in a local event loop until the reply ends or 20 seconds pass. An HTTP
// error such as 502 still returns its body; a time-out returns an empty one.
QByteArray get(QNetworkAccessManager& network, const QString& url, int* status = nullptr) {
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The shot is tied to the loop object, so it is dropped when the loop goes out of scope after
    // an earlier reply.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    // A reply that is already finished will not signal again, and exec() would then wait for the
    // timer.
    if (!reply->isFinished())
        loop.exec();
    // Without an HTTP answer the attribute is an invalid variant, whose toInt() is 0.
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
    reply->abort();
    reply->deleteLater();
    return body;
}

// True only if the file opened and took all the bytes. An existing file is truncated, and the
// QFile destructor closes it on return.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Each country leaves out different keys, so that the values filled in can be seen: 17 has no
// serverAddress, 18 has neither countryNumeric nor isDefault. Country 18 also has a serverAddress
// that differs from its endpoint host, which shows which of the two ends up where.
const QByteArray twoCountries = R"([
  {"id": 17, "countryNumeric": 250, "continent": "Europe", "countryIso": "FR",
   "countryName": "France", "isDefault": true,
   "endpoint": {"host": "127.0.0.1", "port": 31194, "proto": "udp"}},
  {"id": 18, "countryIso": "IN", "countryName": "India", "continent": "Asia",
   "serverAddress": "10.0.0.18",
   "endpoint": {"host": "localhost", "port": 31195, "proto": "tcp"}}
])";

} // namespace

// Runs the real program. The refused options use a bare QProcess, because there the process has to
// end by itself; the accepted ones go through ProviderProcess, which keeps the server running
// while requests are made. Both take their input files from dir_.
class ProviderCliTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void test_refusedOptions_data();
    void test_refusedOptions();
    void test_dataFileAndFaultsFromTheCommandLine();

private:
    QTemporaryDir dir_;
};

// QTest calls this before the data functions, which build their arguments from these paths. The
// file that is not a key serves twice, as a bad signing key and as a bad CA certificate.
void ProviderCliTest::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(writeFile(dir_.filePath(QStringLiteral("countries.json")), twoCountries));
    QVERIFY(writeFile(dir_.filePath(QStringLiteral("bad-countries.json")),
                      R"([{"id": 1, "countryName": "X", "countryIso": "XX"}])"));
    QVERIFY(writeFile(dir_.filePath(QStringLiteral("not-a-key.pem")), "hello\n"));
}

void ProviderCliTest::test_refusedOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    // Nothing creates this path, so it stands for an absent file and, further down, an absent
    // folder.
    const QString missing = dir_.filePath(QStringLiteral("missing"));
    QTest::newRow("unknown option")
        << QStringList{"--colour", "red"} << QStringLiteral("unknown option: --colour");
    QTest::newRow("port without value")
        << QStringList{"--port"} << QStringLiteral("--port needs a value");
    QTest::newRow("port out of range")
        << QStringList{"--port", "70000"} << QStringLiteral("not a port number");
    QTest::newRow("plain HTTP off loopback")
        << QStringList{"--bind", "0.0.0.0"} << QStringLiteral("refusing plain HTTP");
    // The file does not exist either, but the message expected is the one about the pair.
    QTest::newRow("cert without key")
        << QStringList{"--cert", missing} << QStringLiteral("--cert and --key go together");
    QTest::newRow("unreadable cert") << QStringList{"--cert", missing, "--key", missing}
                                     << QStringLiteral("cannot load the certificate");
    QTest::newRow("missing data file")
        << QStringList{"--data", missing} << QStringLiteral("--data");
    QTest::newRow("data without endpoint")
        << QStringList{"--data", dir_.filePath(QStringLiteral("bad-countries.json"))}
        << QStringLiteral("country 1: \"endpoint\"");
    QTest::newRow("signing key not a key")
        << QStringList{"--signing-key", dir_.filePath(QStringLiteral("not-a-key.pem"))}
        << QStringLiteral("not a PEM private key");
    QTest::newRow("vpn ca not a certificate")
        << QStringList{"--vpn-ca", dir_.filePath(QStringLiteral("not-a-key.pem"))}
        << QStringLiteral("not a PEM certificate");
    // A fault is written operation:kind. This row is wrong in the first part, the next one in the
    // second.
    QTest::newRow("fault of no operation")
        << QStringList{"--fault", "nothing:drop"} << QStringLiteral("unknown operation: nothing");
    QTest::newRow("fault of no kind")
        << QStringList{"--fault", "create:explode"} << QStringLiteral("unknown fault kind");
    QTest::newRow("accounts in a missing folder")
        << QStringList{"--accounts", missing + QStringLiteral("/accounts")}
        << QStringLiteral("--accounts");
}

void ProviderCliTest::test_refusedOptions() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    QProcess process;
    process.start(ProviderProcess::program(), args);
    // Also proves the refusal: a program that accepted its options would keep serving and run into
    // the 10 seconds.
    QVERIFY(process.waitForFinished(10000));
    // The exit code means something only after a normal exit, so a crash has to be ruled out
    // first.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(process.readAllStandardOutput().isEmpty()); // no ready line
}

void ProviderCliTest::test_dataFileAndFaultsFromTheCommandLine() {
    ProviderProcess provider;
    // In latest:body=raw:9.9.9 the text after raw: is the body to serve. The two faults for
    // iptocountry add up: one sets the status, the other the body.
    QVERIFY(provider.start({"--data", dir_.filePath(QStringLiteral("countries.json")), "--fault",
                            "latest:body=raw:9.9.9", "--fault", "iptocountry:status=502", "--fault",
                            "iptocountry:body=missing-keys"}));
    QVERIFY(provider.url().startsWith(QLatin1String("http://127.0.0.1:")));
    QNetworkAccessManager network;

    const QJsonArray list =
        QJsonDocument::fromJson(
            get(network, provider.url() + QStringLiteral("/api1/vpnapi/serverlist/20017/"
                                                         "KEY/D/2.1?deviceType=2")))
            .array();
    QCOMPARE(list.size(), 2);
    const QJsonObject france = list.at(0).toObject();
    QCOMPARE(france.value(QLatin1String("id")).toInt(), 17);
    QCOMPARE(france.value(QLatin1String("isDefault")).toBool(), true);
    // Taken from the endpoint host, as the file gives country 17 no serverAddress.
    QCOMPARE(france.value(QLatin1String("serverAddress")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(france.value(QLatin1String("enabled")).toBool(), true);
    const QJsonObject india = list.at(1).toObject();
    QCOMPARE(india.value(QLatin1String("serverAddress")).toString(), QStringLiteral("10.0.0.18"));
    QCOMPARE(india.value(QLatin1String("countryNumeric")).toInt(), 0);
    // Keys left out of the file are still served, with a filled-in value such as the 0 above, so
    // the element has all ten.
    QCOMPARE(india.size(), 10);

    const QJsonObject config =
        QJsonDocument::fromJson(
            get(network,
                provider.url() + QStringLiteral("/api1/vpnapi/serverovpn/20017/KEY/D/2.1/18")))
            .object();
    // The last path segment, 18, picks the country. Its tcp becomes tcp-client, and the remote
    // line uses the endpoint host, localhost, not the serverAddress 10.0.0.18.
    QVERIFY(config.value(QLatin1String("ovpn"))
                .toString()
                .contains(QStringLiteral("proto tcp-client\nremote localhost 31195\n")));
    QCOMPARE(config.value(QLatin1String("serverPort")).toInt(), 31195);

    QCOMPARE(get(network, provider.url() + QStringLiteral("/update/latest")), QByteArray("9.9.9"));
    int status = 0;
    // Both faults show in one answer: status 502 together with an object that has lost its keys.
    QCOMPARE(get(network, provider.url() + QStringLiteral("/api1/helper/iptocountry"), &status),
             QByteArray("{}"));
    QCOMPARE(status, 502);

    // Stopping comes before reading the error output, because the line looked for next is written
    // at the end.
    QVERIFY(provider.stop()); // SIGTERM ends it with code 0
    QVERIFY(provider.standardError().contains("provider-api: stopped"));
}

QTEST_GUILESS_MAIN(ProviderCliTest)
#include "tst_ProviderCli.moc"
