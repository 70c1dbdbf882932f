// The OpenVPN client configuration served per country.
#include "ClientConfigText.h"
#include "ProviderData.h"

#include <QTest>

class ClientConfigTextTest : public QObject {
    Q_OBJECT

private slots:
    void test_directives_data();
    void test_directives();
    void test_inlineCertificate_data();
    void test_inlineCertificate();
};

namespace {
const QByteArray ca = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
}

void ClientConfigTextTest::test_directives_data() {
    QTest::addColumn<QString>("proto");
    QTest::addColumn<QByteArray>("ca");
    QTest::addColumn<QString>("protoLine");

    QTest::newRow("udp with CA") << "udp" << ca << "proto udp";
    QTest::newRow("tcp with CA") << "tcp" << ca << "proto tcp-client";
    QTest::newRow("udp without CA") << "udp" << QByteArray() << "proto udp";
}

void ClientConfigTextTest::test_directives() {
    QFETCH(QString, proto);
    QFETCH(QByteArray, ca);
    QFETCH(QString, protoLine);

    ProviderCountry country;
    country.host = QStringLiteral("vpn.example");
    country.port = 1194;
    country.proto = proto;
    const QString text = clientConfigText(country, ca);
    const QStringList lines = text.split(QLatin1Char('\n'));

    QCOMPARE(lines.first(), QStringLiteral("client"));
    QVERIFY(lines.contains(protoLine));
    QVERIFY(lines.contains(QStringLiteral("remote vpn.example 1194")));
    QCOMPARE(text.count(QStringLiteral("auth-user-pass")), 1);
    QVERIFY(lines.contains(QStringLiteral("auth-user-pass")));
    QCOMPARE(text.contains(QStringLiteral("<ca>\n-----BEGIN CERTIFICATE-----\nMIIB\n"
                                          "-----END CERTIFICATE-----\n</ca>\n")),
             !ca.isEmpty());
    // Nothing that runs code or loads a library.
    for (const char* directive :
         {"script-security", "up ", "down ", "plugin", "route-up", "ipchange", "tls-verify",
          "auth-user-pass-verify", "learn-address", "client-connect", "management", "daemon",
          "log "}) {
        for (const QString& line : lines)
            QVERIFY2(!line.startsWith(QLatin1String(directive)), directive);
    }
}

void ClientConfigTextTest::test_inlineCertificate_data() {
    QTest::addColumn<QByteArray>("pem");
    QTest::addColumn<bool>("ok");

    QTest::newRow("certificate") << ca << true;
    QTest::newRow("two certificates") << ca + ca << true;
    QTest::newRow("private key")
        << QByteArray("-----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----\n") << false;
    QTest::newRow("closes the block")
        << QByteArray("-----BEGIN CERTIFICATE-----\n</ca>\nup /bin/sh\n-----END CERTIFICATE-----")
        << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void ClientConfigTextTest::test_inlineCertificate() {
    QFETCH(QByteArray, pem);
    QFETCH(bool, ok);
    QCOMPARE(isInlineCertificate(pem), ok);
}

QTEST_GUILESS_MAIN(ClientConfigTextTest)
#include "tst_ClientConfigText.moc"
