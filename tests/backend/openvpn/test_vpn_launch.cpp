// openvpn_manager: the argument list, the proxy text, the checks before a
// start and the start itself with a stand-in "openvpn". Runs inside
// drive-env.sh (its process checks must see only this test's processes).

#include "DriveFixture.h"
#include "MacToolsNetworkSetup.h"
#include "openvpn_manager.h"
#include "OpenVpnProcess.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Covers the steps of openvpn_manager::start() one at a time and then together. start() returns 0
// when openvpn runs, 1 when it refuses the host or the files or openvpn doesn't stay up, and 2
// when the service's own openvpn is already running. Two files show how far a start got: the
// record of the driver load and the management password file.
class TestVpnLaunch : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void argumentList_data();
    void argumentList();
    void proxyText_data();
    void proxyText();
    void hostCheck_data();
    void hostCheck();
    void untrustedFilesRefuseTheStart_data();
    void untrustedFilesRefuseTheStart();
    void startsAndPreparesFiles();
    void onlyOurOwnOpenVpnRefusesAStart_data();
    void onlyOurOwnOpenVpnRefusesAStart();
    void openvpnThatNeverRunsIsAStartupError();

private:
    // Freed by the next init() or by cleanupTestCase(), not by cleanup(), so the folder outlasts
    // the openvpn that runs from it.
    drive::AppDirs* m_dirs = nullptr;
    QString m_kextRecord;
};

void TestVpnLaunch::init() {
    // Does nothing the first time, when the pointer is null; later it removes the folders of the
    // test before.
    delete m_dirs;
    m_dirs = new drive::AppDirs;
    QVERIFY(m_dirs->make());
    // As long as this file is missing, no driver load was recorded. The tests of refused starts
    // rely on that.
    m_kextRecord = m_dirs->root.filePath("kextload.record");
    qputenv("CORVASHELM_KEXTLOAD_RECORD", QFile::encodeName(m_kextRecord));
    // The kextload stand-in records the driver load: the macOS-tool form runs it.
    static platform::MacToolsNetworkSetup kextTools;
    platform::NetworkSetup::setInstance(&kextTools);
}

void TestVpnLaunch::cleanup() {
    // A stand-in openvpn left running ends with the test function.
    OpenVpnProcess::terminate();
    // Must also return true when no openvpn was started, as in the tests that only build text.
    QVERIFY(OpenVpnProcess::waitForEnd(10000));
    QFile::remove(paths::OPENVPN_PID_FILE);
}

void TestVpnLaunch::cleanupTestCase() {
    delete m_dirs;
    m_dirs = nullptr;
}

// The tail is what follows the fixed part of the list. The port depends on encryption alone: 1195
// with it, 1196 without.
void TestVpnLaunch::argumentList_data() {
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QStringList>("tail");
    QTest::addColumn<QString>("port");
    const QStringList common{"--remap-usr1", "SIGTERM"};
    QTest::newRow("encrypted") << true << "" << common << "1195";
    QTest::newRow("unencrypted") << false << ""
                                 << common + QStringList{"--cipher", "none", "--auth", "none"}
                                 << "1196";
    // The proxy text is split at its blanks: five words become five arguments at the very end.
    // "--proto tcp-client" then stands in the list twice, once from the fixed part.
    QTest::newRow("socks proxy") << true << "--proto tcp-client --socks-proxy socks.example 1080"
                                 << common + QStringList{"--proto", "tcp-client", "--socks-proxy",
                                                         "socks.example", "1080"}
                                 << "1195";
}

void TestVpnLaunch::argumentList() {
    QFETCH(bool, encrypted);
    QFETCH(QString, proxy);
    QFETCH(QStringList, tail);
    QFETCH(QString, port);
    const QString app = m_dirs->app + "/";
    const QString data = m_dirs->data + "/";
    // The order counts as well, since an option's values must follow it directly. The script paths
    // carry quotes inside the argument because openvpn splits the value of --up and --down into
    // words itself; a blank in the path would otherwise cut it. The file paths after --ca,
    // --writepid and --log are taken whole and have none.
    const QStringList expected = QStringList{"--client",
                                             "--dev",
                                             "tun",
                                             "--remote",
                                             "vpn1.example.com",
                                             port,
                                             "--resolv-retry",
                                             "3",
                                             "--proto",
                                             "tcp-client",
                                             "--persist-tun",
                                             "--comp-lzo",
                                             "--verb",
                                             "3",
                                             "--auth-user-pass",
                                             "--ns-cert-type",
                                             "server",
                                             "--redirect-gateway",
                                             "--route-delay",
                                             "5",
                                             "--management-up-down",
                                             "--script-security",
                                             "2",
                                             "--up",
                                             "\"" + app + "vpn-up-mac.sh\"",
                                             "--down",
                                             "\"" + app + "vpn-down-mac.sh\"",
                                             "--ca",
                                             app + "cachain.pem",
                                             "--writepid",
                                             data + "openvpn.pid",
                                             "--log",
                                             data + "openvpn.log",
                                             "--management",
                                             "127.0.0.1",
                                             "10011",
                                             data + "openvpn.management",
                                             "--management-query-passwords",
                                             "--auth-nocache",
                                             "--connect-retry",
                                             "3",
                                             "--connect-retry-max",
                                             "1"} +
                                 tail;
    QCOMPARE(openvpn_manager::buildArguments("vpn1.example.com", encrypted, proxy), expected);
}

// Only a SOCKS5 proxy gives text. With several the last usable one wins: a.example, none,
// b.example gives b.example with port 9050.
void TestVpnLaunch::proxyText_data() {
    QTest::addColumn<QList<QNetworkProxy>>("proxies");
    QTest::addColumn<QString>("text");
    const QNetworkProxy socksA(QNetworkProxy::Socks5Proxy, "a.example", 1080);
    const QNetworkProxy socksB(QNetworkProxy::Socks5Proxy, "b.example", 9050);
    const QNetworkProxy http(QNetworkProxy::HttpProxy, "h.example", 3128);
    const QNetworkProxy none(QNetworkProxy::NoProxy);
    QTest::newRow("no proxy") << QList<QNetworkProxy>{none} << "";
    QTest::newRow("http only") << QList<QNetworkProxy>{http} << "";
    QTest::newRow("socks") << QList<QNetworkProxy>{http, socksA}
                           << "--proto tcp-client --socks-proxy a.example 1080";
    QTest::newRow("two socks: the last") << QList<QNetworkProxy>{socksA, none, socksB}
                                         << "--proto tcp-client --socks-proxy b.example 9050";
    // The host of the system's settings becomes an argument of openvpn as root.
    const QNetworkProxy option(QNetworkProxy::Socks5Proxy, "--up", 1080);
    // As buildArguments splits the text at blanks, this one host would become three arguments, the
    // second of them an option of openvpn.
    const QNetworkProxy words(QNetworkProxy::Socks5Proxy, "a.example --up /tmp/x", 1080);
    QTest::newRow("socks host that is an option") << QList<QNetworkProxy>{option} << "";
    QTest::newRow("socks host of several words") << QList<QNetworkProxy>{words} << "";
    // A refused host is passed over and doesn't wipe out the good one found before it.
    QTest::newRow("a refused one after a good one")
        << QList<QNetworkProxy>{socksA, option}
        << "--proto tcp-client --socks-proxy a.example 1080";
}

void TestVpnLaunch::proxyText() {
    QFETCH(QList<QNetworkProxy>, proxies);
    QFETCH(QString, text);
    QCOMPARE(openvpn_manager::proxyText(proxies), text);
}

// A host may be a name or an address. Blanks, quotes, a leading dash and control characters are
// refused, wherever they stand.
void TestVpnLaunch::hostCheck_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");
    QTest::newRow("name") << "vpn-1.example.com" << true;
    QTest::newRow("ipv4") << "127.0.0.1" << true;
    QTest::newRow("ipv6") << "::1" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("option") << "--up" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("quote") << "a\"b" << false;
    QTest::newRow("line feed") << "a\nb" << false;
    QTest::newRow("semicolon") << "a;b" << false;
    // A line feed at the very end has rows of its own, because "$" in a regular expression also
    // matches just before it and a check built that way would let it pass.
    QTest::newRow("final line feed") << "a\n" << false;
    QTest::newRow("address with final line feed") << "127.0.0.1\n" << false;
    QTest::newRow("address in blanks") << " 127.0.0.1 " << false;
    // The part after "%" names a network interface and is the one addition an IPv6 address may
    // have.
    QTest::newRow("ipv6 with interface scope") << "fe80::1%eth0" << true;
    QTest::newRow("ipv6 scope with a blank") << "::1%x y" << false;
    QTest::newRow("ipv6 scope with a slash") << "fe80::1%a/b" << false;
    QTest::newRow("ipv6 empty scope") << "fe80::1%" << false;
    // The scope has 16 letters; Linux allows an interface name 15.
    QTest::newRow("ipv6 scope longer than an interface name")
        << "fe80::1%abcdefghijklmnop" << false;
}

void TestVpnLaunch::hostCheck() {
    QFETCH(QString, host);
    QFETCH(bool, valid);
    QCOMPARE(openvpn_manager::isValidHost(host), valid);
    // A bad host must also stop start() itself, with result 1 and before the driver is loaded.
    if (!valid) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^openvpn_manager: refusing a host"));
        QCOMPARE(openvpn_manager::start(host, true), 1);
        QVERIFY(!QFile::exists(m_kextRecord));
    }
}

// Each row changes one file or folder of an otherwise good set, so the refusal can only come from
// that change. The command gets the path as its last argument. Rows that give a file to another
// user need root.
void TestVpnLaunch::untrustedFilesRefuseTheStart_data() {
    QTest::addColumn<QString>("file"); // in the program folder; "@data": the data folder
    QTest::addColumn<QString>("change");
    // 0775 adds the write bit for the group. In the next row 0757 adds the one for others and
    // leaves the group without it.
    QTest::newRow("folder writable by the group") << ""
                                                  << "chmod 0775";
    QTest::newRow("openvpn writable by others") << "openvpn"
                                                << "chmod 0757";
    QTest::newRow("openvpn of another user") << "openvpn"
                                             << "chown 65534";
    QTest::newRow("up script of another user") << "vpn-up-mac.sh"
                                               << "chown 65534";
    QTest::newRow("down script writable by the group") << "vpn-down-mac.sh"
                                                       << "chmod 0775";
    QTest::newRow("openvpn missing") << "openvpn"
                                     << "rm";
    // A link is never followed, even to the machine's own program.
    QTest::newRow("openvpn is a link") << "openvpn"
                                       << "ln -sf /usr/sbin/openvpn";
    QTest::newRow("CA file is a link") << "cachain.pem"
                                       << "ln -sf /etc/hostname";
    // install puts an empty file of the other user in place. Unlike chown it also works when the
    // fixture copied no CA file.
    QTest::newRow("CA file of another user") << "cachain.pem"
                                             << "install -o 65534 -m 0644 /dev/null";
    QTest::newRow("data folder writable by others") << "@data"
                                                    << "chmod 0777";
}

void TestVpnLaunch::untrustedFilesRefuseTheStart() {
    QFETCH(QString, file);
    QFETCH(QString, change);
    // "@data" stands for the data folder and an empty name for the program folder itself; any
    // other name is a file in the program folder.
    const QString path = file == "@data"  ? m_dirs->data
                         : file.isEmpty() ? m_dirs->app
                                          : m_dirs->app + "/" + file;
    QStringList command = change.split(' ');
    const QString program = command.takeFirst();
    // "chmod 0775" becomes the program chmod with the arguments 0775 and the path. A change that
    // fails ends the test here, before an unchanged folder could be checked.
    QCOMPARE(QProcess::execute(program, command << path), 0);
    QString reason;
    QVERIFY(!openvpn_manager::areLaunchFilesTrusted(&reason));
    QVERIFY(!reason.isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^openvpn_manager: refusing to run"));
    QCOMPARE(openvpn_manager::start("127.0.0.1", true), 1);
    // The refusal comes before any effect: no driver was loaded and no password written.
    QVERIFY(!QFile::exists(m_kextRecord));
    QVERIFY(!QFile::exists(paths::OPENVPN_MANAGEMENT_PASSWORD_FILE));
}

void TestVpnLaunch::startsAndPreparesFiles() {
    // A stand-in openvpn that notes its arguments and stays a while.
    QVERIFY(drive::writeExecutable(m_dirs->app + "/openvpn",
                                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                                       QFile::encodeName(m_dirs->data) +
                                       "/arguments\"\nwhile :; do sleep 1; done\n"));
    QVERIFY(openvpn_manager::areLaunchFilesTrusted(nullptr));
    // Left-overs of an earlier run, symbolic links among them.
    QVERIFY(QFile::link("/etc/hostname", paths::OPENVPN_LOG_FILE));
    const QString elsewhere = m_dirs->root.filePath("elsewhere");
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("not a password\n");
    target.close();
    // Writing through this link would overwrite the file elsewhere; its text is compared again
    // below.
    QVERIFY(QFile::link(elsewhere, paths::OPENVPN_MANAGEMENT_PASSWORD_FILE));
    QFile stalePid(paths::OPENVPN_PID_FILE);
    QVERIFY(stalePid.open(QIODevice::WriteOnly));
    // The script ignores --writepid, so if the file is gone after the start, it was start() that
    // removed it.
    stalePid.write("999999\n");
    stalePid.close();

    QCOMPARE(openvpn_manager::start("127.0.0.1", false), 0);

    QFile arguments(m_dirs->data + "/arguments");
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    // The script writes one argument to a line, so splitting at line feeds gives the list back.
    // Skipping empty parts drops only the piece after the last line feed, as no argument here is
    // empty.
    QCOMPARE(QString::fromUtf8(arguments.readAll()).split('\n', Qt::SkipEmptyParts),
             openvpn_manager::buildArguments("127.0.0.1", false, QString()));
    QFile record(m_kextRecord);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(record.readAll()), paths::KERNEL_MODULE_DIR + " -q\n");

    const QFileInfo log(paths::OPENVPN_LOG_FILE);
    // isFile() follows links and would be true for the old link as well, so the link is ruled out
    // first.
    QVERIFY(!log.isSymLink());
    QVERIFY(log.isFile());
    QVERIFY(!QFile::exists(paths::OPENVPN_PID_FILE));
    // The password file took the link's place whole, private, and alone.
    struct stat password {};
    // lstat looks at the entry itself; stat would follow a link and describe its target.
    QCOMPARE(
        ::lstat(QFile::encodeName(paths::OPENVPN_MANAGEMENT_PASSWORD_FILE).constData(), &password),
        0);
    QVERIFY(S_ISREG(password.st_mode));
    // Only the owner may read or write the password; the mask leaves just the permission bits of
    // the mode.
    QCOMPARE(int(password.st_mode & 0777), 0600);
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("not a password\n"));
    // The pattern also matches names with something added, hidden ones included, so a temporary
    // file left beside the password file would show.
    QCOMPARE(QDir(m_dirs->data).entryList({"openvpn.management*"}, QDir::Files | QDir::Hidden),
             QStringList{"openvpn.management"});
    const QString first = openvpn_manager::managementPassword();
    QVERIFY(first.size() >= 32);

    // A second start with that openvpn still running is refused.
    QCOMPARE(openvpn_manager::start("127.0.0.1", false), 2);
    // The running openvpn was started with the first password, so a refused start must not replace
    // it.
    QCOMPARE(openvpn_manager::managementPassword(), first);
    QVERIFY(openvpn_manager::runningOpenVpnPid() > 0);
    QCOMPARE(openvpn_manager::runningOpenVpnPid(), int(OpenVpnProcess::pid()));
}

// In each row the pid file names a live process, but only in the first is it the child that
// OpenVpnProcess holds. Only that one may stop a second start.
void TestVpnLaunch::onlyOurOwnOpenVpnRefusesAStart_data() {
    QTest::addColumn<QString>("running");
    QTest::newRow("our openvpn") << "ours";
    // The same program of the folder, started by someone else and named in
    // the pid file: not ours, so it neither blocks the start nor is touched.
    QTest::newRow("the folder's openvpn started by another") << "other";
    // Say an id taken again by another program after a crash.
    QTest::newRow("another program in the pid file") << "this test";
}

void TestVpnLaunch::onlyOurOwnOpenVpnRefusesAStart() {
    QFETCH(QString, running);
    QVERIFY(
        drive::writeExecutable(m_dirs->app + "/openvpn", "#!/bin/sh\nwhile :; do sleep 1; done\n"));
    QProcess other;
    // Stays this way for the row "this test": the pid file then names the test program itself.
    qint64 pid = QCoreApplication::applicationPid();
    if (running == "ours") {
        QCOMPARE(openvpn_manager::start("127.0.0.1", true), 0);
        pid = OpenVpnProcess::pid();
        // Clears the record of the first start, so that a file found later can only come from the
        // second.
        QFile::remove(m_kextRecord);
    } else if (running == "other") {
        // Started through a QProcess of the test, so OpenVpnProcess knows nothing of it although
        // program and argument look right.
        other.start(m_dirs->app + "/openvpn", {"--writepid", paths::OPENVPN_PID_FILE});
        QVERIFY(other.waitForStarted(5000));
        pid = other.processId();
    }
    QFile pidFile(paths::OPENVPN_PID_FILE);
    QVERIFY(pidFile.open(QIODevice::WriteOnly));
    pidFile.write(QByteArray::number(pid) + "\n");
    pidFile.close();
    QFile log(paths::OPENVPN_LOG_FILE);
    QVERIFY(log.open(QIODevice::WriteOnly));
    // A mark that tells whether start() replaced the log: it must survive a refused start and be
    // gone after one that went ahead.
    log.write("earlier run\n");
    log.close();

    // For a foreign process the answer is 0, even though the pid file names it.
    QCOMPARE(openvpn_manager::runningOpenVpnPid(), running == "ours" ? int(pid) : 0);
    const int result = openvpn_manager::start("127.0.0.1", true);
    if (running == "ours") {
        // Refused without touching the log or loading the extension.
        QCOMPARE(result, 2);
        QVERIFY(!QFile::exists(m_kextRecord));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("earlier run\n"));
    } else {
        // The start went on: a fresh log, and a child of its own.
        QCOMPARE(result, 0);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains("earlier run"));
        // The id now held must be that of a new child, not the one named in the pid file.
        // cleanup() ends this child.
        QVERIFY(OpenVpnProcess::pid() != pid);
    }
    if (running == "other") {
        // Still running after the start, so it was not signalled; the test has to end it itself.
        QCOMPARE(other.state(), QProcess::Running);
        other.kill();
        other.waitForFinished(5000);
    }
}

// The program can be run but ends at once, which must count as a failed start, result 1, and not
// as a running openvpn.
void TestVpnLaunch::openvpnThatNeverRunsIsAStartupError() {
    QVERIFY(drive::writeExecutable(m_dirs->app + "/openvpn", "#!/bin/sh\nexit 1\n"));
    // Makes sure that nothing is running, so the failure below can't be the refusal of a second
    // start.
    QCOMPARE(openvpn_manager::runningOpenVpnPid(), 0);
    QCOMPARE(openvpn_manager::start("127.0.0.1", true), 1);
    // Nobody is left to read the management password.
    QVERIFY(!QFile::exists(paths::OPENVPN_MANAGEMENT_PASSWORD_FILE));
}

QTEST_GUILESS_MAIN(TestVpnLaunch)
#include "test_vpn_launch.moc"
