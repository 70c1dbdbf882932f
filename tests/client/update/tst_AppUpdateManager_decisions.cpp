// The update manager's decisions as plain functions: version comparison, which
// answers give a version, which URLs may carry an update, the installer's
// command line and the private folder.
#include "AppUpdateManager.h"
#include "Bundle.h"
#include "UpdateTestKit.h"
#include "ZRConfig.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Calls static functions of the manager with no server and no installer. Qt Test pairs a slot with
// the one of the same name ending in _data and runs it once per row, so a new case is usually just
// a new row.
class tst_AppUpdateManager_decisions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void compareVersions_data();
    void compareVersions();
    void latestVersionFromAnswer_data();
    void latestVersionFromAnswer();
    void allowedUpdateUrls_data();
    void allowedUpdateUrls();
    void helperOfTheRunningBundleRunsThroughSudo();
    void privateFolderIsOursAlone();
};

// `greater` is the exact text expected back, not a normalized number, and `update` says whether
// that text differs from the running version.
void tst_AppUpdateManager_decisions::compareVersions_data() {
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("greater");
    QTest::addColumn<bool>("update");

    QTest::newRow("same") << "2.1.45"
                          << "2.1.45"
                          << "2.1.45" << false;
    QTest::newRow("older") << "2.1.45"
                           << "2.1.44"
                           << "2.1.45" << false;
    QTest::newRow("newer minor") << "2.1.45"
                                 << "2.2"
                                 << "2.2" << true;
    QTest::newRow("newer build") << "2.1.45"
                                 << "2.1.46"
                                 << "2.1.46" << true;
    QTest::newRow("numbers, not text") << "2.1.45"
                                       << "2.1.100"
                                       << "2.1.100" << true;
    QTest::newRow("trailing zero part is a tie") << "2.1.45"
                                                 << "2.1.45.0"
                                                 << "2.1.45" << false;
    QTest::newRow("extra part") << "2.1.45"
                                << "2.1.45.1"
                                << "2.1.45.1" << true;
    // The same tie rule with a blank: the part "45\n" counts as 45, so the running text wins and
    // the line feed offers no update.
    QTest::newRow("trailing line feed") << "2.1.45"
                                        << "2.1.45\n"
                                        << "2.1.45" << false;
    // The winner is returned as it came, blank included; the parts are read as numbers, but the
    // text isn't trimmed.
    QTest::newRow("leading blanks") << "2.1.45"
                                    << " 3"
                                    << " 3" << true;
    // The first differing part decides: 1 is below 2, so the 99s after it don't matter.
    QTest::newRow("major older though more parts") << "2.1.45"
                                                   << "1.99.99.99"
                                                   << "2.1.45" << false;
    // "x.y" counts as 0.0, below 2.1.45. In the next row "abc" counts as 0 and ties with "0.0", so
    // again the running text is returned.
    QTest::newRow("no digits count as 0") << "2.1.45"
                                          << "x.y"
                                          << "2.1.45" << false;
    QTest::newRow("running all zero, latest not a number") << "0.0"
                                                           << "abc"
                                                           << "0.0" << false;
    // The first part is beyond the range of 64-bit integers. It has to stay a very large number;
    // wrapping round or falling back to 0 could make it lose against 2.
    QTest::newRow("huge number saturates") << "2.1.45"
                                           << "99999999999999999999999.0"
                                           << "99999999999999999999999.0" << true;
}

void tst_AppUpdateManager_decisions::compareVersions() {
    QFETCH(QString, running);
    QFETCH(QString, latest);
    QFETCH(QString, greater);
    QFETCH(bool, update);
    const QString result = AppUpdateManager::compareVersions(running, latest);
    QCOMPARE(result, greater);
    // An update is told by comparing texts, which is why a tie has to return `running` unchanged.
    QCOMPARE(result != running, update);
}

// The status is judged before the body: "2.1.46" with status 404 is refused for its status. A null
// `version` means refusal, and a null `reason` means that no reason may be given.
void tst_AppUpdateManager_decisions::latestVersionFromAnswer_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("version"); // null: refused
    QTest::addColumn<QString>("reason");

    QTest::newRow("plain") << 200 << QByteArray("2.1.46") << "2.1.46" << QString();
    // Blanks around a version are accepted and kept in the result, so whoever compares it has to
    // cope with them, as the blank rows of compareVersions_data() require.
    QTest::newRow("blanks around are kept") << 200 << QByteArray(" 2.1.46\r\n") << " 2.1.46\r\n"
                                            << QString();
    QTest::newRow("one number") << 200 << QByteArray("3") << "3" << QString();
    QTest::newRow("error status") << 404 << QByteArray("2.1.46") << QString() << "HTTP status 404";
    QTest::newRow("server error") << 500 << QByteArray("") << QString() << "HTTP status 500";
    QTest::newRow("redirect without target")
        << 302 << QByteArray("2.2") << QString() << "HTTP status 302";
    // The reason carries the body's size, here 29 bytes, and not its text, so a whole page doesn't
    // end up in the message.
    QTest::newRow("portal page") << 200 << QByteArray("<html>Sign in to Wi-Fi</html>") << QString()
                                 << "not a version number (29 bytes)";
    QTest::newRow("empty") << 200 << QByteArray("") << QString() << "not a version number";
    QTest::newRow("letters") << 200 << QByteArray("2.1.x") << QString() << "not a version number";
    QTest::newRow("double dot") << 200 << QByteArray("2..1") << QString() << "not a version number";
    QTest::newRow("trailing dot") << 200 << QByteArray("2.1.") << QString()
                                  << "not a version number";
    QTest::newRow("sign") << 200 << QByteArray("-2.1") << QString() << "not a version number";
    // A line feed is fine at the end but not between two versions; the whole body has to be one
    // version.
    QTest::newRow("two versions") << 200 << QByteArray("2.1\n2.2") << QString()
                                  << "not a version number";
    // Percent signs could act as placeholders if the body were used in a format string; here they
    // have to fail as non-digits.
    QTest::newRow("format signs") << 200 << QByteArray("%1%s%@") << QString()
                                  << "not a version number";
    // A digit test that knows Unicode could accept this body, so the row pins the check to ASCII 0
    // to 9.
    QTest::newRow("non-ASCII digits")
        << 200 << QByteArray("\xd9\xa2.1") << QString() << "not a version number";
    // 100 digits are well formed as a number, so this refusal comes from a length limit somewhere
    // below 100 bytes.
    QTest::newRow("very long") << 200 << QByteArray(100, '1') << QString()
                               << "not a version number (100 bytes)";
}

void tst_AppUpdateManager_decisions::latestVersionFromAnswer() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, version);
    QFETCH(QString, reason);
    // Starts non-empty so that a success has to clear it; a function that left `why` alone would
    // fail the isEmpty() check below.
    QString why = QStringLiteral("unset");
    const QString result = AppUpdateManager::latestVersionFromAnswer(status, body, &why);
    // QString treats null and empty as equal, so QCOMPARE of the two alone would not tell a
    // refusal from an empty version.
    QCOMPARE(result.isNull(), version.isNull());
    QCOMPARE(result, version);
    if (reason.isNull()) {
        QVERIFY(why.isEmpty());
    } else {
        // A prefix is enough, so rows may leave out the byte count that follows "not a version
        // number".
        QVERIFY2(why.startsWith(reason), qPrintable(why));
    }
}

// The rule behind the rows: https needs a host but may go anywhere, http is for loopback, and
// other schemes are refused even on loopback.
void tst_AppUpdateManager_decisions::allowedUpdateUrls_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("https") << "https://updates.calvenor.example/linux/latest" << true;
    QTest::newRow("https, upper-case scheme") << "HTTPS://updates.calvenor.example/x" << true;
    QTest::newRow("https on loopback") << "https://127.0.0.1:8443/x" << true;
    QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:18080/update/latest" << true;
    QTest::newRow("http on 127.1.2.3") << "http://127.1.2.3/x" << true;
    QTest::newRow("http on localhost") << "http://localhost:18080/x" << true;
    // QUrl::host() gives an IPv6 address without its brackets, so the check sees "::1".
    QTest::newRow("http on ::1") << "http://[::1]:18080/x" << true;
    QTest::newRow("http elsewhere") << "http://updates.calvenor.example/x" << false;
    QTest::newRow("http on a private address") << "http://192.168.1.10/x" << false;
    // A test for the prefix "127." would let this DNS name through; the host has to be parsed as
    // an address.
    QTest::newRow("http on a name that starts like loopback")
        << "http://127.0.0.1.example/x" << false;
    QTest::newRow("http on localhost's lookalike") << "http://localhost.example/x" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
    QTest::newRow("file") << "file:///tmp/x.deb" << false;
    // The scheme alone isn't enough: this URL is https but its host is empty.
    QTest::newRow("no host") << "https:///x" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("relative") << "/update/latest" << false;
}

void tst_AppUpdateManager_decisions::allowedUpdateUrls() {
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(AppUpdateManager::isAllowedUpdateUrl(QUrl(url)), allowed);
}

void tst_AppUpdateManager_decisions::helperOfTheRunningBundleRunsThroughSudo() {
    // The helper is the one of the bundle the client runs from, the program
    // that the package's sudoers rule names; the client adds only the files.
    platform::Bundle::setMainBundlePath(QStringLiteral("/opt/calvenor/VPN by Calvenor.app"));
    // Taken into a variable so that the bundle path can be reset before the checks. A failing
    // QCOMPARE leaves the function at once and would carry the changed path into later tests.
    const QString helper = AppUpdateManager::updateHelperPath();
    platform::Bundle::setMainBundlePath(QString());
    QCOMPARE(helper, QStringLiteral(
                         "/opt/calvenor/VPN by Calvenor.app/Contents/Resources/calvenor-update"));
    // -n makes sudo fail instead of asking for a password, which nobody could type here. Each path
    // is one list element, so the blanks in the names need no quoting.
    QCOMPARE(AppUpdateManager::helperArguments(helper, QStringLiteral("/private/checked-a b.deb"),
                                               QStringLiteral("/home/u/Downloads/a b.deb.sig")),
             (QStringList{QStringLiteral("-n"), helper, QStringLiteral("/private/checked-a b.deb"),
                          QStringLiteral("/home/u/Downloads/a b.deb.sig")}));
}

void tst_AppUpdateManager_decisions::privateFolderIsOursAlone() {
    QTemporaryDir dir;
    // Has to come before privateFolder() and downloadsFolder(), whose results are expected below
    // this temporary folder.
    QVERIFY(kit::useOwnFolders(dir.path()));
    const QString base = dir.filePath(QStringLiteral("cache/") + ZRConfig::appBundleID());
    QVERIFY(QDir().mkpath(base + QStringLiteral("/update")));
    // The folder exists beforehand with mode 0705, open to others. privateFolder() therefore has
    // to tighten an existing folder, and not just create a new one with the right mode.
    QVERIFY(QFile::setPermissions(base + QStringLiteral("/update"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::ExeOther));
    const QString folder = AppUpdateManager::privateFolder();
    QCOMPARE(folder, base + QStringLiteral("/update"));
    // Both levels count: `base` was made by mkpath() with the mode the umask gave it, and it has
    // to end as 0700 too.
    for (const QString& path : {base, folder}) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits along with the
        // permissions, so any of them set fails the test as well.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }
    QCOMPARE(AppUpdateManager::downloadsFolder(), dir.filePath(QStringLiteral("home/Downloads")));
    // useOwnFolders() makes home but not Downloads, so the folder exists here because the manager
    // made it.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("home/Downloads"))).isDir());
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_AppUpdateManager_decisions)
#include "tst_AppUpdateManager_decisions.moc"
