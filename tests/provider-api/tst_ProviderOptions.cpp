// provider-api's options as parsed, before anything starts.
#include "ProviderOptions.h"

#include <QTest>

// Checks parseProviderOptions() and isLoopbackAddress() as plain functions, without starting a
// server. The parse rows pair an argument list with the start of the expected error, empty when
// the list is accepted. The loopback rows cover the address check by itself, and several parse
// rows show the rule tied to it: plain HTTP is accepted on loopback only, while other addresses
// need a certificate and key.
class ProviderOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void test_defaults();
    void test_parse_data();
    void test_parse();
    void test_loopback_data();
    void test_loopback();
};

void ProviderOptionsTest::test_defaults() {
    ProviderOptions options;
    QString error;
    // An empty argument list must be accepted, so the defaults have to satisfy the rules
    // themselves: without TLS, the default address must be a loopback one.
    QVERIFY(parseProviderOptions({}, options, error));
    QCOMPARE(options.port, 18080);
    QCOMPARE(options.bind, QStringLiteral("127.0.0.1"));
    QCOMPARE(options.latestVersion, QStringLiteral("2.1.45"));
    QVERIFY(!options.useTls());
    QVERIFY(!options.testControl);
    QVERIFY(options.faults.empty());
}

void ProviderOptionsTest::test_parse_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // empty: accepted

    QTest::newRow("everything") << QStringList{"--port",
                                               "0",
                                               "--bind",
                                               "0.0.0.0",
                                               "--cert",
                                               "c",
                                               "--key",
                                               "k",
                                               "--data",
                                               "d",
                                               "--accounts",
                                               "a",
                                               "--vpn-ca",
                                               "ca",
                                               "--latest-version",
                                               "3.0",
                                               "--package",
                                               "p",
                                               "--signing-key",
                                               "s",
                                               "--fault",
                                               "create:drop",
                                               "--test-control"}
                                << QString();
    // The same address without the pair is refused two rows below.
    QTest::newRow("TLS off loopback")
        << QStringList{"--bind", "192.0.2.1", "--cert", "c", "--key", "k"} << QString();
    QTest::newRow("plain on ::1") << QStringList{"--bind", "::1"} << QString();
    QTest::newRow("plain on localhost") << QStringList{"--bind", "localhost"} << QString();
    QTest::newRow("plain off loopback")
        << QStringList{"--bind", "192.0.2.1"} << "refusing plain HTTP on the non-loopback address";
    QTest::newRow("key without cert")
        << QStringList{"--key", "k"} << "--cert and --key go together";
    QTest::newRow("port text") << QStringList{"--port", "http"} << "--port: not a port number";
    // The -1 is taken as the value of --port despite its dash, so the complaint is about the port
    // and not about an unknown option.
    QTest::newRow("port negative") << QStringList{"--port", "-1"} << "--port: not a port number";
    QTest::newRow("value missing") << QStringList{"--data"} << "option --data needs a value";
    // An empty value is told apart from a missing one and has its own message.
    QTest::newRow("value empty") << QStringList{"--latest-version", ""}
                                 << "option --latest-version needs a non-empty value";
    QTest::newRow("bad fault") << QStringList{"--fault", "create:status=9"}
                               << "--fault create:status=9: status must be";
    QTest::newRow("unknown") << QStringList{"--verbose"} << "unknown option: --verbose";
}

void ProviderOptionsTest::test_parse() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);

    ProviderOptions options;
    QString gotError;
    QCOMPARE(parseProviderOptions(args, options, gotError), error.isEmpty());
    // The message must begin with the expected text; what follows may vary. The whole message is
    // printed on failure.
    QVERIFY2(gotError.startsWith(error), qPrintable(gotError));
    // The other rows only check whether the list is accepted and which error is given; this one
    // also checks that values reach their fields.
    if (QTest::currentDataTag() == QLatin1String("everything")) {
        QCOMPARE(options.port, 0);
        QVERIFY(options.useTls());
        QCOMPARE(options.signingKeyFile, QStringLiteral("s"));
        QCOMPARE(options.latestVersion, QStringLiteral("3.0"));
        // Faults are kept by operation name: create:drop becomes the entry "create" with its drop
        // flag set.
        QVERIFY(options.faults.at(QStringLiteral("create")).drop);
        QVERIFY(options.testControl);
    }
}

void ProviderOptionsTest::test_loopback_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("loopback");

    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.8.9.10") << "127.8.9.10" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("localhost") << "localhost" << true;
    // The wildcard addresses, here and in the next row, listen on every interface and so cannot
    // count as loopback.
    QTest::newRow("0.0.0.0") << "0.0.0.0" << false;
    QTest::newRow("::") << "::" << false;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    // The name has to match as a whole: starting with localhost is not enough.
    QTest::newRow("name") << "localhost.example" << false;
}

void ProviderOptionsTest::test_loopback() {
    QFETCH(QString, address);
    QFETCH(bool, loopback);
    QCOMPARE(isLoopbackAddress(address), loopback);
}

QTEST_GUILESS_MAIN(ProviderOptionsTest)
#include "tst_ProviderOptions.moc"
