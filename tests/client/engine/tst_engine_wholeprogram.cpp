/*
 * Drives the engine program through a text protocol and checks its answers against what the system
 * shows: processes, tunnel addresses, name resolution, files left behind. One set-up starts the
 * provider and the OpenVPN server, creates an account and opens a single user session that the
 * tests share. A test marks the session's output, sends a command and waits for lines or states
 * after that mark, so it must set a new mark before each phase it wants to judge alone. Between
 * tests the credentials are sent again, the VPN is stopped, and the sudo rule and the DNS settings
 * must be as they were at the start.
 */
#include "AppConfig.h"
#include "BackendRequest.h"
#include "EngineFixture.h"
#include "URLSession.h"
#include "UserEngineSession.h"
#include "ZRVPNStatus.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <grp.h>
#include <unistd.h>

using namespace enginetest;

// The whole engine as a desktop user meets it: the engine runs as a normal
// user (tests/client/engine/user-world makes one, in a mount view where the
// product is installed as its package installs it: the bundle under /opt, the
// sudoers drop-in, the group), against provider-api over HTTPS and a real
// OpenVPN server that pushes a DNS server, reaching the real ovpncli and the
// disconnect command only through the real sudo. The test itself runs as
// root: it plays the servers and the user who kills a client.
class TestEngineWholeProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Qt Test runs these slots in the order they are declared, with init and cleanup around each
    // one and around each data row too, so every row here also costs a credentials and a stop
    // exchange.
    void sudoRuleGrantsExactlyTheClientAndTheDisconnect_data();
    void sudoRuleGrantsExactlyTheClientAndTheDisconnect();
    void connectAndDisconnect();
    void asynchronousStop();
    void wrongPasswordGivesAuthenticationFailed();
    void serverDownGivesDisconnected();
    void clientKilledFromOutsideGivesDisconnected();
    void scriptDirectiveIsRefusedWithTheClientsReason();
    void withoutTheSudoRuleTheUserSeesAClearFailure();

private:
    // The engine program of the test user, driven by lines.
    bool startSession();
    void send(const QString& line);
    QStringList linesSinceMark() const { return m_user.since(); }
    void mark() { m_user.mark(); }
    bool waitForLine(const QString& line, int timeoutMs = 30000);
    bool waitForLastState(int state, int timeoutMs = 30000);
    // The kind picks which reports count: "state" for the engine's own, "signal" for those that
    // reach the screens. connectAndDisconnect compares the two lists.
    QList<int> states(const QString& kind = QStringLiteral("state")) const;
    bool logged(const QString& text) const;
    QString sessionDump() const { return linesSinceMark().join('\n'); }
    QStringList engineFiles();

    // The test's own server runs the same openvpn binary. It is left out by the process id of
    // m_server, so this works only while the server runs under that very id.
    QList<qint64> clientOpenVpns() const {
        QList<qint64> pids = processesRunning(QStringLiteral("/usr/sbin/openvpn"));
        pids.removeAll(m_server.processId());
        return pids;
    }
    bool tunnelUp() const;
    // A command run as the test user; its exit code.
    int runAsUser(const QStringList& command);
    QByteArray resolvConf() const { return readFile(QStringLiteral("/etc/resolv.conf")); }

    QTemporaryDir m_work; // the servers' side: accounts, keys, their files
    QString m_home;       // the test user's home and runtime folder
    QString m_installed;
    QString m_dropin;
    // The rule's text as the source tree has it; cleanup writes it back after the test that
    // removes the file.
    QByteArray m_dropinText;
    // Taken before a client has run. The tests compare against these exact bytes to see that a
    // client has undone its DNS change.
    QByteArray m_originalResolvConf;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    ProviderApi m_provider;
    QProcess m_server;
    // One session for the whole run: a command sent by one test is still in effect for the next,
    // unless init or cleanup undoes it.
    UserEngineSession m_user;
    QString m_username;
    QString m_password;
};

static const int kServerPort = 21194;
// This test starts nothing on this port. The Downland entry points to it over TCP, where a closed
// port on the loopback address refuses the connection at once.
static const int kClosedPort = 21196;
// Pushed by the server and looked for in resolv.conf, so finding it there shows that the client
// applied the server's setting. tunnelUp leaves this address out.
static const QByteArray kPushedDns = "10.8.77.1";

// The order matters: the server is given the accounts and the pki folder that the provider was
// started with, the account can be created only once the provider answers, and the session starts
// last because it needs the home folder with the program and the CA in it.
void TestEngineWholeProgram::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    QVERIFY2(qEnvironmentVariable("VPN_USER_WORLD") == QLatin1String("1"),
             "run inside tests/client/engine/user-world");
    // Everything below changes only this view's copies, never the machine's files.
    m_dropin = QStringLiteral("/etc/sudoers.d/calvenor");
    m_dropinText = readFile(QStringLiteral(VPN_SOURCE_DIR "/packaging/sudoers.d/calvenor"));
    // The installed rule has to be byte for byte the packaged one, or the sudo tests would judge a
    // different rule from the one that ships.
    QCOMPARE(readFile(m_dropin), m_dropinText);
    const QList<QByteArray> mounts = readFile(QStringLiteral("/proc/self/mountinfo")).split('\n');
    for (const QByteArray& path : {QByteArray("/etc/sudoers.d"), QByteArray("/etc/group"),
                                   QByteArray("/etc/passwd"), QByteArray("/run")}) {
        bool own = false;
        for (const QByteArray& mount : mounts) {
            // The fifth field of a mountinfo line is the mount point: "36 35 98:0 / /run rw" split
            // at spaces gives "/run" at index 4. value() returns an empty array for the empty last
            // line, where at() would be out of range.
            own = own || mount.split(' ').value(4) == path;
        }
        QVERIFY2(own, path + " is not the view's own");
    }
    QVERIFY(!qEnvironmentVariable("VPN_PRIVATE_RESOLV_CONF_SOURCE").isEmpty());
    m_originalResolvConf = resolvConf();
    m_installed = qEnvironmentVariable("VPN_INSTALLED_BUNDLE");
    m_uid = qEnvironmentVariable("VPN_TEST_USER_UID").toUInt();
    QVERIFY(m_uid > 0);
    // Takes the user's group to have the same number as the user; chown and setpriv below both
    // rely on it.
    m_gid = m_uid;
    QVERIFY(::getgrnam("calvenor") != nullptr);

    const QString pki = m_work.path() + QStringLiteral("/pki");
    const QString accounts = m_work.path() + QStringLiteral("/accounts");
    // %1 becomes 21194, where the test server listens, and %2 becomes 21196, where nothing of this
    // test does. The tests choose between the two by the country names Testland and Downland.
    const QByteArray data = QStringLiteral(R"([
      {"id": 1, "countryNumeric": 756, "continent": "Europe", "countryIso": "CH",
       "countryName": "Testland", "enabled": true, "isDefault": true,
       "endpoint": {"host": "127.0.0.1", "port": %1, "proto": "udp"}},
      {"id": 2, "countryNumeric": 40, "continent": "Europe", "countryIso": "AT",
       "countryName": "Downland", "enabled": true, "isDefault": false,
       "endpoint": {"host": "127.0.0.1", "port": %2, "proto": "tcp"}}])")
                                .arg(kServerPort)
                                .arg(kClosedPort)
                                .toUtf8();
    QVERIFY(
        m_provider.startWithTestPki(m_work.path(), data, {QStringLiteral("--accounts"), accounts}));

    m_server.setProgram(QStringLiteral(VPN_SOURCE_DIR "/tests/support/openvpn-test-server"));
    m_server.setArguments({QStringLiteral("--dir"), m_work.path() + QStringLiteral("/server"),
                           QStringLiteral("--port"), QString::number(kServerPort),
                           QStringLiteral("--accounts"), accounts, QStringLiteral("--net"),
                           QStringLiteral("10.8.77.0"), QStringLiteral("--pki"), pki,
                           QStringLiteral("--"), QStringLiteral("--push"),
                           QStringLiteral("dhcp-option DNS ") + QString::fromLatin1(kPushedDns)});
    // Both output channels arrive in one stream, so the wait below finds the ready line whichever
    // of them it is written to.
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start();
    QVERIFY(m_server.waitForStarted(60000));
    QByteArray serverLog;
    // The wait also stops when the server exits, so a failed start is reported without using up
    // the 30 seconds; the second check then tells a ready server from a dead one. The log is
    // accumulated because one read may end in the middle of the ready line.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     serverLog += m_server.readAll();
                     return serverLog.contains("Initialization Sequence Completed") ||
                            m_server.state() == QProcess::NotRunning;
                 },
                 30000) &&
                 serverLog.contains("Initialization Sequence Completed"),
             serverLog.constData());

    // The installed bundle's configuration names this test's provider.
    const QString source = qEnvironmentVariable("VPN_INSTALLED_BUNDLE_SOURCE");
    // Written through the bundle's source folder, not through the installed path. It has to be
    // there before AppConfig::hostUrl() is asked for below and before the session loads the
    // bundle.
    QVERIFY(writeFile(source + QStringLiteral("/Contents/Resources/CommonConfig.plist"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>Host URL</key><string>" +
                          m_provider.url().toUtf8() + "</string></dict></plist>\n"));
    // Sets the bundle for the test's own process only; the engine runs in another process and is
    // told its bundle by startSession.
    platform::Bundle::setMainBundlePath(m_installed);

    // The account, as the splash screen creates it.
    const QUrl createUrl = BackendRequest::url(
        AppConfig::hostUrl(), QStringLiteral("/api1/vpnapi/create"),
        {AppConfig::labelID(), QStringLiteral("K"), AppConfig::deviceUniqueID()},
        {{QStringLiteral("deviceType"), QStringLiteral("2")},
         {QStringLiteral("keyFromStore"), QStringLiteral("false")},
         {QStringLiteral("engine"), QStringLiteral("1")}});
    QByteArray body;
    platform::Error error;
    QVERIFY2(load(BackendRequest::request(createUrl, 1), &body, &error),
             qPrintable(error.debugDescription()));
    const QJsonObject account = QJsonDocument::fromJson(body).object();
    m_username = account.value(QStringLiteral("username")).toString();
    m_password = account.value(QStringLiteral("password")).toString();
    // A body that is not JSON gives an empty object, so it ends up here as an empty name. The
    // length matters for cleanupTestCase too: it searches lines and files for this password, and a
    // very short one could turn up by chance.
    QVERIFY(!m_username.isEmpty() && m_password.size() >= 8);

    // The user's home, with what the user may read: the engine program and the
    // CA. In the shared /tmp of the test namespace: the test's own folder is root's.
    QByteArray home = QFile::encodeName(QStringLiteral("/tmp/calvtest.XXXXXX"));
    // mkdtemp replaces the XXXXXX in the buffer itself, so the folder's real name can be read from
    // it only after this call.
    QVERIFY(::mkdtemp(home.data()));
    m_home = QFile::decodeName(home);
    QVERIFY(QDir().mkpath(m_home + QStringLiteral("/runtime")));
    QVERIFY(QFile::copy(QStringLiteral(ENGINE_USER_SESSION), m_home + QStringLiteral("/session")));
    QVERIFY(QFile::copy(pki + QStringLiteral("/ca.crt"), m_home + QStringLiteral("/ca.crt")));
    // Runs after the copies, so that the recursive change of owner takes in the program and the CA
    // as well as the folders.
    QCOMPARE(QProcess::execute(
                 QStringLiteral("chown"),
                 {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(m_uid).arg(m_gid), m_home}),
             0);
    QCOMPARE(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("0700"), m_home,
                                                         m_home + QStringLiteral("/runtime")}),
             0);
    QVERIFY(startSession());
}

// dbus-run-session gives the user a private bus, and the shell unlocks the keyring on it before
// the engine starts. The path after the script becomes the shell's $0, and exec puts the engine
// program in the shell's place, so the lines sent go straight to it.
bool TestEngineWholeProgram::startSession() {
    // The user's own session: its bus and unlocked keyring, its folders.
    if (!m_user.start(
            m_uid, m_home,
            {QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("sh"),
             QStringLiteral("-c"),
             // The daemon takes its bus name after --unlock returns.
             QStringLiteral("printf test-keyring | gnome-keyring-daemon --unlock "
                            "--components=secrets >/dev/null && gdbus wait --session --timeout 30 "
                            "org.freedesktop.secrets && exec \"$0\""),
             m_home + QStringLiteral("/session")})) {
        return false;
    }
    mark();
    send(QStringLiteral("bundle ") + m_installed);
    send(QStringLiteral("trust ") + m_home + QStringLiteral("/ca.crt"));
    // "bundle" and "trust" both answer with a plain "ok", so the two answers can only be counted.
    // The mark before them keeps an earlier "ok" out of the count.
    return QTest::qWaitFor([&] { return linesSinceMark().count(QStringLiteral("ok")) == 2; },
                           60000);
}

void TestEngineWholeProgram::send(const QString& line) {
    m_user.send(line);
}

bool TestEngineWholeProgram::waitForLine(const QString& line, int timeoutMs) {
    return m_user.waitFor(line, timeoutMs);
}

QList<int> TestEngineWholeProgram::states(const QString& kind) const {
    return m_user.states(kind);
}

// Looks at the newest state only. After {Connecting, Connected} a wait for Connected succeeds, but
// a state that is passed between two polls is missed, so the tests compare the whole list
// afterwards where the path matters.
bool TestEngineWholeProgram::waitForLastState(int state, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
            const QList<int> s = states();
            return !s.isEmpty() && s.last() == state;
        },
        timeoutMs);
}

bool TestEngineWholeProgram::logged(const QString& text) const {
    return m_user.logged(text);
}

// Remembers how many lines there were instead of setting a mark, because callers go on to read
// states and log lines since their own mark.
QStringList TestEngineWholeProgram::engineFiles() {
    const int before = m_user.lines().size();
    send(QStringLiteral("files"));
    (void)QTest::qWaitFor(
        [&] {
            for (const QString& line : m_user.lines().mid(before)) {
                if (line.startsWith(QLatin1String("files"))) {
                    return true;
                }
            }
            return false;
        },
        60000);
    for (const QString& line : m_user.lines().mid(before)) {
        if (line.startsWith(QLatin1String("files"))) {
            // Drops "files " and splits at slashes, which a file name cannot hold while it may
            // hold spaces: "files a b/c" gives "a b" and "c". A bare "files" leaves nothing and
            // gives an empty list, meaning no files.
            return line.mid(6).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        }
    }
    // Must differ from an empty list; otherwise a session that does not answer would pass the
    // checks that no files are left.
    return {QStringLiteral("(no answer)")};
}

bool TestEngineWholeProgram::tunnelUp() const {
    QProcess ip;
    ip.start(QStringLiteral("ip"),
             {QStringLiteral("-o"), QStringLiteral("-4"), QStringLiteral("addr")});
    if (!ip.waitForFinished(5000)) {
        return false;
    }
    const QString out = QString::fromUtf8(ip.readAllStandardOutput());
    return out.contains(
        QRegularExpression(QStringLiteral("inet 10\\.8\\.77\\.([2-9]|[1-9][0-9]+)/")));
}

// --init-groups gives the command the groups that the group file lists for the user, as a login
// would. The result is -1 if the command does not start, does not finish in time or crashes, which
// equals neither of the codes 0 and 1 that the sudo test expects.
int TestEngineWholeProgram::runAsUser(const QStringList& command) {
    QProcess process;
    process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(m_uid),
                                                         QStringLiteral("--regid=%1").arg(m_gid),
                                                         QStringLiteral("--init-groups")} +
                                                 command);
    if (!process.waitForStarted(60000) || !process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Sends the right credentials before every test because wrongPasswordGivesAuthenticationFailed
// replaces them. They travel as base64, since the protocol separates its fields by spaces and a
// password may hold one. The last mark hides the "ok" from the test.
void TestEngineWholeProgram::init() {
    mark();
    send(QStringLiteral("credentials %1 %2")
             .arg(QString::fromLatin1(m_username.toUtf8().toBase64()),
                  QString::fromLatin1(m_password.toUtf8().toBase64())));
    QVERIFY(waitForLine(QStringLiteral("ok")));
    mark();
}

void TestEngineWholeProgram::cleanup() {
    // The rule comes back before the stop below: the engine reaches the disconnect command only
    // through sudo. This also covers a test that failed halfway, since cleanup runs after a
    // failure too.
    if (!QFile::exists(m_dropin)) {
        QVERIFY(writeFile(m_dropin, m_dropinText, 0440));
    }
    mark();
    send(QStringLiteral("stop"));
    // Expected even where the test left nothing running, as after a refused configuration: a stop
    // without a run has to count as ended.
    QVERIFY(waitForLine(QStringLiteral("stopped Ended")));
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 60000));
    QVERIFY(QTest::qWaitFor([&] { return clientOpenVpns().isEmpty(); }, 60000));
    // Whatever happened, the user's name resolution is the old one again.
    QVERIFY(QTest::qWaitFor([&] { return resolvConf() == m_originalResolvConf; }, 60000));
}

// The session ends first, so that its output is complete and it writes no more files while both
// are searched for the password. The home folder is itself searched, so it is removed last.
void TestEngineWholeProgram::cleanupTestCase() {
    mark();
    send(QStringLiteral("quit"));
    if (!m_user.waitForEnd(60000)) {
        m_user.kill();
    }
    if (m_server.state() != QProcess::NotRunning) {
        // Terminates first so that the server can close its tunnel in order, and kills it only if
        // it has not gone within a minute.
        m_server.terminate();
        if (!m_server.waitForFinished(60000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    m_provider.stop();
    // The whole run never wrote the password into a log line...
    for (const QString& line : m_user.lines()) {
        QVERIFY2(!line.contains(m_password), "a log line holds the VPN password");
    }
    // ...nor left it in a file: the user's home and runtime folder, the test's
    // temporary folders, /run (where ovpncli works). Only the servers' own
    // files (the accounts provider-api issued) hold it by design.
    const QByteArray password = m_password.toUtf8();
    for (const QString& root :
         {m_home, QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/run")}) {
        // Regular files only: reading a FIFO of another test (the display
        // number of tests/support/own-display) would block for good.
        QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // Passes over the servers' folder, named with a closing slash so that a neighbour
            // whose name merely begins the same is still searched. Files above 16 MiB are left out
            // because readFile would load them whole.
            if (path.startsWith(m_work.path() + QLatin1Char('/')) ||
                QFileInfo(path).size() > 16 * 1024 * 1024) {
                continue;
            }
            QVERIFY2(!readFile(path).contains(password), qPrintable(path));
        }
    }
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_home});
}

void TestEngineWholeProgram::sudoRuleGrantsExactlyTheClientAndTheDisconnect_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("allowed");
    const QString client = qEnvironmentVariable("VPN_INSTALLED_BUNDLE") +
                           QStringLiteral("/Contents/Resources/ovpncli");
    // The file need not exist: sudo only matches the command line against the rule. The rows after
    // the two allowed ones try programs near to what the rule grants, among them a client of the
    // same name in another folder.
    QTest::newRow("the installed client") << QStringList{client, "/run/user/1/x.ovpn"} << true;
    QTest::newRow("the disconnect command") << QStringList{client, "--stop"} << true;
    QTest::newRow("pkill of every client")
        << QStringList{"/usr/bin/pkill", "-x", "ovpncli"} << false;
    QTest::newRow("pkill of another name") << QStringList{"/usr/bin/pkill", "-x", "sshd"} << false;
    QTest::newRow("openvpn itself") << QStringList{"/usr/sbin/openvpn", "--config", "x"} << false;
    QTest::newRow("a shell") << QStringList{"/bin/sh", "-c", "id"} << false;
    QTest::newRow("another client") << QStringList{"/tmp/ovpncli", "x"} << false;
}

// With -n sudo never stops to ask for a password, so a refusal comes back at once as exit code 1.
// visudo checks the source file, which initTestCase has found equal to the installed one.
void TestEngineWholeProgram::sudoRuleGrantsExactlyTheClientAndTheDisconnect() {
    QFETCH(QStringList, command);
    QFETCH(bool, allowed);
    QCOMPARE(QProcess::execute(
                 QStringLiteral("visudo"),
                 {QStringLiteral("-qcf"), QStringLiteral(VPN_SOURCE_DIR "/packaging/sudoers.d/"
                                                                        "calvenor")}),
             0);
    // "sudo -l COMMAND" says whether the user may run it, without running it.
    QCOMPARE(
        runAsUser(QStringList{QStringLiteral("sudo"), QStringLiteral("-n"), QStringLiteral("-l")} +
                  command),
        allowed ? 0 : 1);
    // As another user than root, not even the client.
    if (allowed) {
        QCOMPARE(runAsUser(QStringList{QStringLiteral("sudo"), QStringLiteral("-n"),
                                       QStringLiteral("-u"), QStringLiteral("nobody"),
                                       QStringLiteral("-l")} +
                           command),
                 1);
    }
}

void TestEngineWholeProgram::connectAndDisconnect() {
    send(QStringLiteral("connect Testland"));
    QVERIFY2(waitForLastState(ZRVPNStatusConnected), qPrintable(sessionDump()));
    // The wait above saw only the last state; the whole list shows that nothing else was reported
    // on the way.
    QCOMPARE(states(), (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    QVERIFY(tunnelUp());
    QCOMPARE(clientOpenVpns().size(), 1);
    // The client runs as root for the user; its openvpn reads no file of the user's.
    const QList<qint64> clients = processesNamed(QStringLiteral("ovpncli"));
    QCOMPARE(clients.size(), 1);
    // The four numbers are the real, effective, saved and file system user ids. Checking all of
    // them shows that the client keeps no trace of the user's id, which an effective id of 0 alone
    // would not.
    QVERIFY(readFile(QStringLiteral("/proc/%1/status").arg(clients.first()))
                .contains("\nUid:\t0\t0\t0\t0\n"));
    // Names go through the tunnel while it is up.
    QVERIFY2(resolvConf().contains("nameserver " + kPushedDns + '\n'), resolvConf().constData());
    // The client has read the engine's files: only the process-id file is left.
    QTRY_COMPARE_WITH_TIMEOUT(engineFiles(), QStringList{QStringLiteral("VPN by Calvenor.pid")},
                              60000);
    // The screens get the same states as a signal on the main thread.
    QTRY_COMPARE_WITH_TIMEOUT(states(QStringLiteral("signal")), states(), 60000);
    QVERIFY(!linesSinceMark().join('\n').contains(QStringLiteral(" other")));

    // From here the states are those of the stop alone, so the list below starts with
    // Disconnecting.
    mark();
    send(QStringLiteral("stop"));
    QVERIFY(waitForLine(QStringLiteral("stopped Ended")));
    QCOMPARE(states(), (QList<int>{ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected}));
    // The user's own sudo takes the signal and hands it on to the root client,
    // which ends in order; the disconnect command then ends whatever is left.
    QVERIFY2(logged(QStringLiteral("Terminated previous OpenVPN process with PID")),
             qPrintable(sessionDump()));
    // Either message will do: the client may already have ended on the signal, which leaves the
    // command nothing to disconnect.
    QVERIFY(logged(QStringLiteral("All OpenVPN connections have been disconnected")) ||
            logged(QStringLiteral("Failed to disconnect OpenVPN connections.")));
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 60000));
    QVERIFY(QTest::qWaitFor([&] { return clientOpenVpns().isEmpty(); }, 60000));
    QVERIFY(QTest::qWaitFor([&] { return !tunnelUp(); }, 60000));
    QCOMPARE(resolvConf(), m_originalResolvConf);
    QCOMPARE(engineFiles(), QStringList());
    // Read again after the waits, to catch a state that was reported late, after the stop had
    // already answered.
    QCOMPARE(states().last(), int(ZRVPNStatusDisconnected));
}

// Waits for the last line of the exchange first, then checks the order by line position: state 5,
// the call's return, the command's result, state 1, the finish.
void TestEngineWholeProgram::asynchronousStop() {
    send(QStringLiteral("connect Testland"));
    QVERIFY2(waitForLastState(ZRVPNStatusConnected), qPrintable(sessionDump()));
    mark();
    send(QStringLiteral("stop-async"));
    QVERIFY(waitForLine(QStringLiteral("stop-finished Ended")));
    // The call came back with 5 reported and before the disconnect command had ended.
    const QStringList lines = linesSinceMark();
    const int returned = lines.indexOf(QStringLiteral("stop-returned"));
    const int finished = lines.indexOf(QStringLiteral("stop-finished Ended"));
    int commandEnded = -1;
    // Keeps the position of the first line with either result of the disconnect command; with
    // neither present it stays -1 and the comparison with the call's return fails.
    for (int i = 0; i < lines.size() && commandEnded < 0; ++i) {
        if (lines.at(i).contains(QLatin1String("All OpenVPN connections have been disconnected")) ||
            lines.at(i).contains(QLatin1String("Failed to disconnect OpenVPN connections."))) {
            commandEnded = i;
        }
    }
    // indexOf gives -1 for a line that is not there, which would pass this one comparison; the
    // exact list of states further down is what proves that state 5 was reported.
    QVERIFY(lines.indexOf(QStringLiteral("state 5")) < returned);
    QVERIFY2(returned < commandEnded, qPrintable(sessionDump()));
    QVERIFY(commandEnded < lines.indexOf(QStringLiteral("state 1")));
    QVERIFY(lines.indexOf(QStringLiteral("state 1")) < finished);
    QCOMPARE(states(), (QList<int>{ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected}));
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 60000));
    QCOMPARE(engineFiles(), QStringList());
}

// The wrong password holds a space, a quote and a backslash, so it also has to survive every step
// on its way to the client. The list is compared after the client has ended, which shows that its
// exit added no Disconnected after the failure.
void TestEngineWholeProgram::wrongPasswordGivesAuthenticationFailed() {
    send(QStringLiteral("credentials %1 %2")
             .arg(QString::fromLatin1(m_username.toUtf8().toBase64()),
                  QString::fromLatin1(QByteArray("wrong \"pass\\word").toBase64())));
    send(QStringLiteral("connect Testland"));
    QVERIFY2(waitForLastState(ZRVPNStatusAuthenticationFailed, 60000), qPrintable(sessionDump()));
    // The client ends on its own, the state stays 0, and no credentials stay behind.
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 60000));
    QTRY_COMPARE_WITH_TIMEOUT(engineFiles(), QStringList(), 60000);
    QCOMPARE(states(), (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusAuthenticationFailed}));
}

// Looser than the other tests on purpose of the check: it fixes the first state and the last and
// rules out Connected, but leaves open what is reported in between while the client tries.
void TestEngineWholeProgram::serverDownGivesDisconnected() {
    send(QStringLiteral("connect Downland"));
    QVERIFY2(waitForLastState(ZRVPNStatusDisconnected, 60000), qPrintable(sessionDump()));
    QCOMPARE(states().value(0), int(ZRVPNStatusConnecting));
    QVERIFY(!states().contains(ZRVPNStatusConnected));
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 60000));
    QTRY_COMPARE_WITH_TIMEOUT(engineFiles(), QStringList(), 60000);
}

void TestEngineWholeProgram::clientKilledFromOutsideGivesDisconnected() {
    send(QStringLiteral("connect Testland"));
    QVERIFY2(waitForLastState(ZRVPNStatusConnected), qPrintable(sessionDump()));
    // Makes sure the DNS settings were really changed; otherwise finding the old ones at the end
    // would prove nothing.
    QVERIFY(resolvConf().contains(kPushedDns));
    const QList<qint64> clients = processesNamed(QStringLiteral("ovpncli"));
    QCOMPARE(clients.size(), 1);
    // SIGKILL cannot be caught, so the client gets no chance to tidy up, and what is checked below
    // must be done by others. The test may send it to a root process because it is root itself.
    QCOMPARE(::kill(static_cast<pid_t>(clients.first()), SIGKILL), 0);
    QVERIFY(waitForLastState(ZRVPNStatusDisconnected, 60000));
    QCOMPARE(states(),
             (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected, ZRVPNStatusDisconnected}));
    // Its openvpn ended with it; its guard put the DNS settings back and
    // removed its folder.
    QVERIFY(QTest::qWaitFor([&] { return clientOpenVpns().isEmpty(); }, 60000));
    QVERIFY(QTest::qWaitFor([&] { return resolvConf() == m_originalResolvConf; }, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(
        QDir(QStringLiteral("/run")).entryList({QStringLiteral("ovpncli.*")}, QDir::Dirs).isEmpty(),
        60000);
    QTRY_COMPARE_WITH_TIMEOUT(engineFiles(), QStringList(), 60000);
}

// Hands the engine a configuration of its own through "start" instead of connecting by country.
// "up" is the fifth line after client, dev, remote and auth-user-pass, which is the line number
// the expected message names.
void TestEngineWholeProgram::scriptDirectiveIsRefusedWithTheClientsReason() {
    const QString config =
        QStringLiteral("client\ndev tun\nremote 127.0.0.1 %1\nauth-user-pass\nup /usr/bin/touch\n")
            .arg(kServerPort);
    send(QStringLiteral("start %1 Testland").arg(QString::fromLatin1(config.toUtf8().toBase64())));
    QVERIFY2(waitForLastState(ZRVPNStatusDisconnected, 60000), qPrintable(sessionDump()));
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 60000));
    QCOMPARE(states(), (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusDisconnected}));
    QVERIFY(clientOpenVpns().isEmpty());
    // The user's report can say why.
    QVERIFY2(logged(QStringLiteral("|ZRVPNManager| The OpenVPN client refused to run: "
                                   "configuration refused: line 5: directive \"up\" is not "
                                   "allowed")),
             qPrintable(sessionDump()));
    QTRY_COMPARE_WITH_TIMEOUT(engineFiles(), QStringList(), 60000);
}

// Without the file the user has no right to the client, and sudo fails instead of waiting for a
// password. Connecting is still reported first, because the engine learns of the refusal only
// after it has tried. cleanup puts the file back.
void TestEngineWholeProgram::withoutTheSudoRuleTheUserSeesAClearFailure() {
    QVERIFY(QFile::remove(m_dropin));
    send(QStringLiteral("connect Testland"));
    QVERIFY2(waitForLastState(ZRVPNStatusDisconnected, 30000), qPrintable(sessionDump()));
    QCOMPARE(states(), (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusDisconnected}));
    QVERIFY2(logged(QStringLiteral("|ZRVPNManager| sudo refused to start the OpenVPN client: "
                                   "sudo: a password is required")),
             qPrintable(sessionDump()));
    QVERIFY(processesNamed(QStringLiteral("ovpncli")).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(engineFiles(), QStringList(), 60000);
}

// Runs without a display; the core application it creates still provides the event loop that the
// waits need to receive the session's output.
QTEST_GUILESS_MAIN(TestEngineWholeProgram)
#include "tst_engine_wholeprogram.moc"
