/*
 * Checks the pure text helpers behind the engine's files: the name of a config, the test for names
 * that belong to the engine, the config with the credentials path put in, and the content of the
 * credentials file. Each helper has a table of rows and a short test that compares its result with
 * the expected text. No file is read or written, so the rows need no setup and may run in any
 * order. The name helpers are tied together: what one builds, the other must recognise.
 */
#include "ZRVPNConfigFiles.h"

#include <QtTest>

// QtTest pairs each test slot with the slot of the same name ending in _data and runs the test
// once for each row that slot adds.
class TestZRVPNConfigFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void configFileName_data();
    void configFileName();
    void isEngineFileName_data();
    void isEngineFileName();
    void configWithCredentialsPath_data();
    void configWithCredentialsPath();
    void credentialsContent_data();
    void credentialsContent();
};

void TestZRVPNConfigFiles::configFileName_data() {
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "Germany"
                           << "ZR_VPN_Germany.ovpn";
    QTest::newRow("blank kept") << "United States"
                                << "ZR_VPN_United States.ovpn";
    // A slash would split the name into a folder and a file, so it becomes an underscore.
    QTest::newRow("slash replaced") << "Bosnia/Herzegovina"
                                    << "ZR_VPN_Bosnia_Herzegovina.ovpn";
    // Only the three slashes are replaced and the dots stay: "../../etc/x" becomes ".._.._etc_x".
    // Without a slash the dots are plain characters and can't leave the folder.
    QTest::newRow("path climbing stays in the folder") << "../../etc/x"
                                                       << "ZR_VPN_.._.._etc_x.ovpn";
    // Newline, tab and the delete character 0x7f each become one underscore.
    QTest::newRow("control characters") << "a\nb\tc\x7f"
                                        << "ZR_VPN_a_b_c_.ovpn";
    QTest::newRow("no name") << QString() << "ZR_VPN_.ovpn";
}

void TestZRVPNConfigFiles::configFileName() {
    QFETCH(QString, country);
    QFETCH(QString, fileName);
    QCOMPARE(ZRVPNConfigFiles::configFileName(country), fileName);
    // Holds for the odd names too, including "ZR_VPN_.ovpn" from a null country, so a config the
    // engine writes is also known as its own.
    QVERIFY(ZRVPNConfigFiles::isEngineFileName(fileName));
}

void TestZRVPNConfigFiles::isEngineFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("engine");
    QTest::newRow("credentials") << "auth.txt" << true;
    QTest::newRow("pid") << "VPN by Calvenor.pid" << true;
    QTest::newRow("state") << "openvpn.state" << true;
    QTest::newRow("config") << "ZR_VPN_France.ovpn" << true;
    // A config needs both the prefix and the ending; this row lacks the first and the next one the
    // second. Fixed names such as auth.txt must match as a whole, so a longer name is not taken.
    QTest::newRow("other program's config") << "France.ovpn" << false;
    QTest::newRow("prefix only") << "ZR_VPN_notes.txt" << false;
    QTest::newRow("credentials copy") << "auth.txt.bak" << false;
    QTest::newRow("other file") << "keep-me" << false;
}

void TestZRVPNConfigFiles::isEngineFileName() {
    QFETCH(QString, name);
    QFETCH(bool, engine);
    QCOMPARE(ZRVPNConfigFiles::isEngineFileName(name), engine);
}

void TestZRVPNConfigFiles::configWithCredentialsPath_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");
    QTest::newRow("bare directive") << "client\nauth-user-pass\nverb 3\n"
                                    << "/run/u/auth.txt"
                                    << "client\nauth-user-pass /run/u/auth.txt\nverb 3\n";
    // Without the directive nothing is added, and this is a success, not an error.
    QTest::newRow("no directive: unchanged") << "client\nverb 3\n"
                                             << "/run/u/auth.txt"
                                             << "client\nverb 3\n";
    // The provider's file name is not ours: one argument, our file.
    QTest::newRow("an existing file name is replaced") << "auth-user-pass creds.txt\n"
                                                       << "/run/u/auth.txt"
                                                       << "auth-user-pass /run/u/auth.txt\n";
    // Only a line whose first word is exactly the directive changes. The commented line and the
    // longer auth-user-pass-verify stay, while the changed line loses its leading blanks and its
    // trailing tab.
    QTest::newRow("comments and other directives stay")
        << "# auth-user-pass\nauth-user-pass-verify x\n  auth-user-pass\t\n"
        << "/a"
        << "# auth-user-pass\nauth-user-pass-verify x\nauth-user-pass /a\n";
    // The path goes before the carriage return, so it does not become part of the file name and
    // the line ending survives.
    QTest::newRow("CRLF line kept") << "client\r\nauth-user-pass\r\nverb 3\r\n"
                                    << "/a"
                                    << "client\r\nauth-user-pass /a\r\nverb 3\r\n";
    // The quotes keep the blank from splitting the path into two arguments.
    QTest::newRow("blank in the path is quoted") << "auth-user-pass\n"
                                                 << "/run/my dir/auth.txt"
                                                 << "auth-user-pass \"/run/my dir/auth.txt\"\n";
    // No quoting would get these past the client's check: no file is written.
    QTest::newRow("quote in the path") << "auth-user-pass\n"
                                       << "/r/a\"b/auth.txt" << QString();
    QTest::newRow("backslash in the path") << "auth-user-pass\n"
                                           << "/r/a\\b/auth.txt" << QString();
    QTest::newRow("comment character in the path") << "auth-user-pass\n"
                                                   << "/r/a#b/auth.txt" << QString();
    QTest::newRow("non-ASCII path") << "auth-user-pass\n"
                                    << QString::fromUtf8("/run/j\xc3\xbcrg/auth.txt") << QString();
    // Refused like the paths above, although its characters are harmless: the path has to be
    // absolute.
    QTest::newRow("relative path") << "auth-user-pass\n"
                                   << "auth.txt" << QString();
}

void TestZRVPNConfigFiles::configWithCredentialsPath() {
    QFETCH(QString, config);
    QFETCH(QString, path);
    QFETCH(QString, result);
    QString error;
    QCOMPARE(ZRVPNConfigFiles::configWithCredentialsPath(config, path, &error), result);
    // QString treats null and empty as equal, so the comparison above does not tell a refusal by
    // itself. The error text does: it must be set for a null expected result and stay empty for
    // the others.
    QCOMPARE(error.isEmpty(), !result.isNull());
}

void TestZRVPNConfigFiles::credentialsContent_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("content");
    // The user name comes first, then a newline and the password, with no newline at the end. The
    // blank in the password is kept.
    QTest::newRow("both") << "user1"
                          << "p ss" << QByteArray("user1\np ss");
    QTest::newRow("utf-8") << QString::fromUtf8("jürg") << "x" << QByteArray("j\xc3\xbcrg\nx");
    // The single newline still separates an empty name from an empty password, so the file keeps
    // its two-line form.
    QTest::newRow("none stored: two empty lines") << QString() << QString() << QByteArray("\n");
    QTest::newRow("no password") << "user1" << QString() << QByteArray("user1\n");
}

void TestZRVPNConfigFiles::credentialsContent() {
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QByteArray, content);
    QCOMPARE(ZRVPNConfigFiles::credentialsContent(username, password), content);
}

QTEST_APPLESS_MAIN(TestZRVPNConfigFiles)
#include "tst_zrvpnconfigfiles.moc"
