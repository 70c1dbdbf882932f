// The allow-list check of client configurations.
#include "ConfigCheck.h"
#include "ConfigCases.h"

#include <QtTest>

// Runs openvpn client configurations through ConfigCheck and compares the verdict, the error text
// and the configuration rendered back. Qt Test calls the slots: one ending in _data fills a table
// of named rows, and the slot of the same name without the suffix then runs once per row and reads
// its columns with QFETCH. check() turns text into a Result, render() turns that Result into the
// text meant for openvpn, and keepIPv6Inside() edits the Result between the two. Rows for common,
// hostile and encryption-off directives come from shared case lists, the others are written out
// here.
class ConfigCheckTest : public QObject {
    Q_OBJECT
private slots:
    void test_acceptsClientConfigs_data();
    void test_acceptsClientConfigs();
    void test_acceptsCommonClientDirectives_data();
    void test_acceptsCommonClientDirectives();
    void test_refusesHostileConfigs_data();
    void test_refusesHostileConfigs();
    void test_renderedConfigIsWhatWasChecked();
    void test_refusesCipherOrAuthenticationOff_data();
    void test_refusesCipherOrAuthenticationOff();
    void test_keepsIPv6InsideTheTunnel_data();
    void test_keepsIPv6InsideTheTunnel();
};

namespace {
// An inline block that ends in a newline, so it can be appended to any text that does so too. The
// render test expects it back byte for byte, markers and line breaks included.
const QByteArray kCa =
    "<ca>\n-----BEGIN CERTIFICATE-----\nMIIBdzCCAR2gAwIBAgIUJ+abc/def=\n-----END "
    "CERTIFICATE-----\n</ca>\n";
}

void ConfigCheckTest::test_acceptsClientConfigs_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("credentialsPath");

    // The + operators bind tighter than <<, so the joined text is one config value and the path
    // after it is the second column. That path has to match the argument of the auth-user-pass
    // line inside the text.
    QTest::newRow("typical provider configuration")
        << QByteArray(
               "client\ndev tun\nproto udp\nremote vpn-de.example.com 1194\nremote 10.0.0.1 443 "
               "tcp\n"
               "remote-random\nresolv-retry infinite\nnobind\npersist-key\npersist-tun\n"
               "remote-cert-tls server\nverify-x509-name server_de name\ncipher AES-256-GCM\n"
               "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305\ndata-ciphers-fallback "
               "AES-256-CBC\n"
               "auth SHA256\ncomp-lzo no\ncompress lz4-v2\nverb 3\nmute 20\nauth-user-pass "
               "/run/user/1000/auth.txt\n"
               "auth-nocache\nreneg-sec 0\ntls-client\ntls-version-min 1.2\nkey-direction 1\n"
               "tun-mtu 1500\nmssfix 1450\nfragment 1300\nconnect-retry 2 30\nconnect-retry-max 3\n"
               "server-poll-timeout 4\nhand-window 30\nping 10\nping-restart 60\n"
               "redirect-gateway def1 bypass-dhcp\ndhcp-option DNS 10.8.0.1\nroute-delay "
               "2\npull\nfloat\n"
               "explicit-exit-notify 2\nsndbuf 0\nrcvbuf 0\nscript-security 1\n") +
               kCa +
               "<tls-auth>\n#\n# 2048 bit OpenVPN static key\n#\n-----BEGIN OpenVPN Static key "
               "V1-----\n"
               "0123abcd\n-----END OpenVPN Static key V1-----\n</tls-auth>\n"
        << "/run/user/1000/auth.txt";
    // The ';' line holds the words "up /bin/sh" but is a comment, so it must not count as a
    // directive. Carriage returns and the indent before "client" must not lead to a refusal
    // either. With no auth-user-pass line the expected path is empty.
    QTest::newRow("comments, blank lines and CRLF")
        << QByteArray("# provider config\r\n; another comment with up /bin/sh\r\n\r\n  client\r\n"
                      "dev tun\r\nremote 127.0.0.1 1194 udp\r\n") +
               kCa
        << QString();
    // The quotes group the path into one argument and are not part of it: the expected path keeps
    // the blank and loses the quotes.
    QTest::newRow("credentials path with a blank, quoted")
        << QByteArray("client\nauth-user-pass \"/home/u/VPN files/auth.txt\"\n")
        << "/home/u/VPN files/auth.txt";
    QTest::newRow("certificate name with blanks, quoted")
        << QByteArray("client\nverify-x509-name \"C=DE, O=Example, CN=vpn\" subject\n")
        << QString();
    // The bodies are single letters rather than PEM data, so acceptance here depends on the block
    // names and their closing tags, not on the content being a real key or certificate.
    QTest::newRow("every inline block")
        << QByteArray(
               "client\n<cert>\nA\n</cert>\n<key>\nB\n</key>\n<extra-certs>\nC\n</extra-certs>\n"
               "<tls-crypt>\nD\n</tls-crypt>\n<tls-crypt-v2>\nE\n</tls-crypt-v2>\n")
        << QString();
}

void ConfigCheckTest::test_acceptsClientConfigs() {
    QFETCH(QByteArray, config);
    QFETCH(QString, credentialsPath);
    const ConfigCheck::Result result = ConfigCheck::check(config.toStdString());
    // The check's own error text becomes the failure message, which names the line that was
    // refused.
    QVERIFY2(result.accepted, result.error.c_str());
    QCOMPARE(QString::fromStdString(result.credentialsPath), credentialsPath);
}

void ConfigCheckTest::test_acceptsCommonClientDirectives_data() {
    QTest::addColumn<QByteArray>("line");
    for (const auto& directive : commonClientDirectives())
        QTest::newRow(directive.first) << directive.second;
}

void ConfigCheckTest::test_acceptsCommonClientDirectives() {
    QFETCH(QByteArray, line);
    const ConfigCheck::Result result =
        ConfigCheck::check(("client\nremote 127.0.0.1 1194\n" + line + '\n').toStdString());
    QVERIFY2(result.accepted, result.error.c_str());
    // What openvpn reads is the line as it was checked.
    QVERIFY(ConfigCheck::render(result).find((line + '\n').toStdString()) != std::string::npos);
}

void ConfigCheckTest::test_refusesHostileConfigs_data() {
    QTest::addColumn<QByteArray>("config");
    // The rows carry @CRED@ where a credentials path belongs. replace() edits in place, hence the
    // copy of the const row.
    for (const auto& hostile : hostileConfigs())
        QTest::newRow(hostile.first)
            << QByteArray(hostile.second).replace("@CRED@", "/run/user/1000/auth.txt");
}

void ConfigCheckTest::test_refusesHostileConfigs() {
    QFETCH(QByteArray, config);
    const ConfigCheck::Result result = ConfigCheck::check(config.toStdString());
    QVERIFY(!result.accepted);
    // rfind with position 0 matches only at the start, so this is a prefix test: a refusal has to
    // begin by telling the user which line is at fault.
    QVERIFY(result.error.rfind("line ", 0) == 0);
    // A refused result carries no entries, not even those for good lines before the bad one, so
    // half a configuration cannot be taken for a checked one.
    QVERIFY(result.entries.empty());
}

void ConfigCheckTest::test_renderedConfigIsWhatWasChecked() {
    const QByteArray config = "# comment auth-user-pass\nclient\n  remote   127.0.0.1\t1194  \r\n"
                              "auth-user-pass /home/u/auth.txt\n" +
                              kCa;
    const ConfigCheck::Result result = ConfigCheck::check(config.toStdString());
    QVERIFY2(result.accepted, result.error.c_str());
    QCOMPARE(result.credentialsPath, std::string("/home/u/auth.txt"));
    // openvpn asks ovpncli for the credentials: no file is named.
    QCOMPARE(QByteArray::fromStdString(ConfigCheck::render(result)),
             QByteArray("client\nremote 127.0.0.1 1194\nauth-user-pass\n") + kCa);
}

void ConfigCheckTest::test_refusesCipherOrAuthenticationOff_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("why");
    // The blank in "auth " matters: it matches the auth directive itself but not longer names that
    // begin with auth. Rows that do not match are expected to be reported as encryption.
    for (const auto& row : encryptionOffDirectives())
        QTest::newRow(row.first) << row.second
                                 << QByteArray(row.second.startsWith("auth ") ? "authentication"
                                                                              : "encryption");
}

void ConfigCheckTest::test_refusesCipherOrAuthenticationOff() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, why);
    const ConfigCheck::Result result =
        ConfigCheck::check(("client\nremote 127.0.0.1 1194\n" + line + '\n').toStdString());
    QVERIFY(!result.accepted);
    const std::string name = line.split(' ').first().toStdString();
    QCOMPARE(result.error,
             "line 3: directive \"" + name + "\" turns " + why.toStdString() + " off");
}

// Config lines after the remote line; the lines openvpn gets in their place.
// Whenever anything changes, the filters of pushed IPv6 come first.
void ConfigCheckTest::test_keepsIPv6InsideTheTunnel_data() {
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QByteArray>("rendered");
    // Two edits are expected: "ipv6" is appended to the existing redirect-gateway line, after its
    // other flags, and block-ipv6 is added at the end.
    QTest::newRow("IPv4 redirected, no IPv6 of its own")
        << QByteArray("redirect-gateway def1 bypass-dhcp\n")
        << QByteArray("redirect-gateway def1 bypass-dhcp ipv6\nblock-ipv6\n");
    QTest::newRow("plain redirect")
        << QByteArray("redirect-gateway\n") << QByteArray("redirect-gateway ipv6\nblock-ipv6\n");
    // An existing block-ipv6 keeps its place and is not added a second time.
    QTest::newRow("block-ipv6 already there")
        << QByteArray("block-ipv6\nredirect-gateway def1\n")
        << QByteArray("block-ipv6\nredirect-gateway def1 ipv6\n");
    // A second line with "!ipv4" after it would undo the IPv4 redirect.
    QTest::newRow("two redirects: the first takes ipv6")
        << QByteArray("redirect-gateway def1\nredirect-gateway bypass-dhcp\n")
        << QByteArray("redirect-gateway def1 ipv6\nredirect-gateway bypass-dhcp\nblock-ipv6\n");
    // With no redirect line to extend, a new one is added. Its "!ipv4" keeps it from sending IPv4
    // through the tunnel, which the user's configuration did not ask for.
    QTest::newRow("no redirect: the server's push decides IPv4")
        << QByteArray("route 10.9.0.0 255.255.0.0\n")
        << QByteArray("route 10.9.0.0 255.255.0.0\nredirect-gateway ipv6 !ipv4\nblock-ipv6\n");
    QTest::newRow("nothing routed at all")
        << QByteArray() << QByteArray("redirect-gateway ipv6 !ipv4\nblock-ipv6\n");
    QTest::newRow("IPv4 redirect turned off, no IPv6 of its own")
        << QByteArray("redirect-gateway def1 !ipv4\n")
        << QByteArray("redirect-gateway def1 !ipv4 ipv6\nblock-ipv6\n");
    // openvpn applies the first pull-filter that matches an option. The added ignore filters stand
    // at the very top of the output, so this accept line comes too late to let a pushed IPv6 route
    // through.
    QTest::newRow("filters of its own stay behind ours")
        << QByteArray("pull-filter accept route-ipv6\n")
        << QByteArray("pull-filter accept route-ipv6\nredirect-gateway ipv6 !ipv4\nblock-ipv6\n");
    // From here on the two columns are equal: a configuration that handles IPv6 itself, by
    // redirect or by its own route-ipv6, has to come out untouched and without the added filters.
    QTest::newRow("IPv6 redirected by the configuration itself")
        << QByteArray("redirect-gateway def1 ipv6\n") << QByteArray("redirect-gateway def1 ipv6\n");
    QTest::newRow("IPv6 only redirected by the configuration itself")
        << QByteArray("redirect-gateway ipv6 !ipv4\n")
        << QByteArray("redirect-gateway ipv6 !ipv4\n");
    QTest::newRow("IPv6 routes of its own")
        << QByteArray("redirect-gateway def1\nroute-ipv6 2001:db8::/32\n")
        << QByteArray("redirect-gateway def1\nroute-ipv6 2001:db8::/32\n");
}

void ConfigCheckTest::test_keepsIPv6InsideTheTunnel() {
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, rendered);
    const QByteArray head = "client\nremote 127.0.0.1 1194\n";
    // Expected ahead of even the "client" line, since the order of pull-filters decides which one
    // wins.
    const QByteArray filters = "pull-filter ignore ifconfig-ipv6\npull-filter ignore route-ipv6\n";
    ConfigCheck::Result result = ConfigCheck::check((head + lines).toStdString());
    QVERIFY2(result.accepted, result.error.c_str());
    // Derived from the row instead of being a column of its own: equal texts mean that
    // keepIPv6Inside() must return false and that no filters are put in front.
    const bool changed = rendered != lines;
    // This call edits the result in place, so it has to run before render() for the changes to
    // show in the text.
    QCOMPARE(ConfigCheck::keepIPv6Inside(&result), changed);
    QCOMPARE(QByteArray::fromStdString(ConfigCheck::render(result)),
             (changed ? filters : QByteArray()) + head + rendered);
}

// Makes a main() with a core application only, so the tests run without a display. The moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ConfigCheckTest)
#include "ConfigCheckTest.moc"
