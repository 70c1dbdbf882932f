// Whole-program runs of corvashelm as a service that runs as root: who may use
// its control port, the management password file, the end of OpenVPN when
// the client quits or leaves early, credentials in UTF-8 against the real
// server, and OpenVPN processes that are not the service's. Runs inside
// backend-test-world, with two local users that exist only in this test's own
// mount view (private copies of /etc/passwd, /etc/group and /etc/sudoers).
#include "BackendTestRig.h"
#include "ZmrTestClient.h"

#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kState = QStringLiteral("ZMR_ACTIVATION_STATE_CHANGED");
constexpr int kConnectMs = 60000;
constexpr int kEventMs = 20000;
// A peer process gives up after this; the service closes refused ones at once.
constexpr int kPeerSeconds = 60;

const char kOwner[] = "zmrowner";
const char kStranger[] = "zmrstranger";
constexpr uid_t kOwnerUid = 4301;
constexpr uid_t kStrangerUid = 4302;

// The program folder with the launcher and the service, in a folder every
// user may enter (the build and the test's temporary folders are root's
// alone); sudo lets the owner run exactly that service.
QString g_launchFolder;

bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(bytes);
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString makeFolder(const char* pattern) {
    QByteArray path = QByteArray("/tmp/") + pattern;
    if (!::mkdtemp(path.data()) || ::chmod(path.constData(), 0755) != 0) {
        return QString();
    }
    return QFile::decodeName(path);
}

bool bindOver(const QString& copy, const char* target) {
    return ::mount(QFile::encodeName(copy).constData(), target, nullptr, MS_BIND, nullptr) == 0;
}

// Runs before any thread exists: the mount view is the process's own then.
bool installLocalUsers(QString* error) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = "no mount view of its own";
        return false;
    }
    const QString etc = makeFolder("zmr-etc-XXXXXX");
    g_launchFolder = makeFolder("zmr-launch-XXXXXX");
    if (etc.isEmpty() || g_launchFolder.isEmpty()) {
        *error = "no folders under /tmp";
        return false;
    }
    const QByteArray users =
        QStringLiteral("%1:!:%2:%2:service owner:/nonexistent:/usr/sbin/nologin\n"
                       "%3:!:%4:%4:another user:/nonexistent:/usr/sbin/nologin\n")
            .arg(kOwner)
            .arg(kOwnerUid)
            .arg(kStranger)
            .arg(kStrangerUid)
            .toUtf8();
    const QByteArray groups = QStringLiteral("%1:x:%2:\n%3:x:%4:\n")
                                  .arg(kOwner)
                                  .arg(kOwnerUid)
                                  .arg(kStranger)
                                  .arg(kStrangerUid)
                                  .toUtf8();
    // The world's stand-in answers reach the service through sudo too.
    const QByteArray sudoers = "Defaults env_reset\nDefaults env_keep += \"STANDIN_DIR\"\n"
                               "root ALL=(ALL:ALL) ALL\n" +
                               QByteArray(kOwner) +
                               " ALL=(root) NOPASSWD: " + QFile::encodeName(g_launchFolder) +
                               "/corvashelm\n";
    if (!writeFile(etc + "/passwd", readFile("/etc/passwd") + users, 0644) ||
        !writeFile(etc + "/group", readFile("/etc/group") + groups, 0644) ||
        !writeFile(etc + "/sudoers", sudoers, 0440) || !bindOver(etc + "/passwd", "/etc/passwd") ||
        !bindOver(etc + "/group", "/etc/group") || !bindOver(etc + "/sudoers", "/etc/sudoers")) {
        *error = "cannot put the test users in place";
        return false;
    }
    return true;
}

QStringList asUser(const char* user) {
    return {"setpriv", QString("--reuid=%1").arg(user), QString("--regid=%1").arg(user),
            "--init-groups"};
}

// A process of another local user: bash's /dev/tcp connection to the control
// port. It sends `lines`, then prints what the service sends until the
// service closes the connection.
class UserConnection {
public:
    void open(const char* user, const QByteArray& lines = QByteArray()) {
        // Tries for up to 10 s: the service may not listen yet.
        const QString script =
            QString("trap '' PIPE; for i in $(seq 200); do "
                    "exec 3<>/dev/tcp/127.0.0.1/%1 && break; sleep 0.05; done 2>/dev/null; "
                    "[ -e /dev/fd/3 ] || exit 3; printf %s \"$1\" >&3; exec timeout %2 cat <&3")
                .arg(ZmrTestClient::kPort)
                .arg(kPeerSeconds);
        QStringList command = asUser(user);
        command << "bash"
                << "-c" << script << "user-connection" << QString::fromUtf8(lines);
        m_process.start(command.takeFirst(), command);
        m_process.waitForStarted(10000);
    }
    QByteArray received() {
        m_received += m_process.readAllStandardOutput();
        return m_received;
    }
    // The service ended the connection (the peer got no time-out of its own,
    // and it could connect).
    bool closedByService(int timeoutMs) {
        if (!m_process.waitForFinished(timeoutMs)) {
            return false;
        }
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() != 124 &&
               m_process.exitCode() != 3;
    }
    QByteArray describe() {
        return "exit " + QByteArray::number(m_process.exitCode()) + ", received \"" + received() +
               "\", errors \"" + m_process.readAllStandardError() + "\"";
    }
    bool waitReceived(const QByteArray& text, int timeoutMs) {
        return ZmrTestClient::waitFor([&] { return received().contains(text); }, timeoutMs);
    }
    ~UserConnection() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QByteArray m_received;
};

// A long-running process that is not the service's OpenVPN.
class OtherProcess {
public:
    bool start(const QStringList& command) {
        QStringList arguments = command;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(arguments.takeFirst(), arguments);
        return m_process.waitForStarted(10000);
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    QByteArray output() { return m_process.readAll(); }
    ~OtherProcess() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

} // namespace

class TestBackendSafety : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controlPortTakesOnlyRootAndTheOwner_data();
    void controlPortTakesOnlyRootAndTheOwner();
    void secretInTheWrongPlaceNeverReachesTheLog();
    void passwordFileGoesWithOpenVpn_data();
    void passwordFileGoesWithOpenVpn();
    void earlyEndDuringTheManagementWaitEndsOpenVpn_data();
    void earlyEndDuringTheManagementWaitEndsOpenVpn();
    void utf8CredentialsReachTheServer_data();
    void utf8CredentialsReachTheServer();
    void unrelatedOpenVpnDoesNotBlockActivation_data();
    void unrelatedOpenVpnDoesNotBlockActivation();

private:
    void connectClient();
    void activate(const QString& password);
    QString passwordFile() const { return m_rig->dataDir() + "/openvpn.management"; }

    std::unique_ptr<BackendTestRig> m_rig;
    std::unique_ptr<ZmrTestClient> m_client;
};

void TestBackendSafety::initTestCase() {
    m_rig = std::make_unique<BackendTestRig>();
    if (!m_rig->setUp(g_launchFolder)) {
        QFAIL(qPrintable(m_rig->error()));
    }
}

void TestBackendSafety::init() {
    QVERIFY(BackendTestRig::processesNamed("corvashelm").isEmpty());
    m_client = std::make_unique<ZmrTestClient>();
}

void TestBackendSafety::cleanup() {
    if (QTest::currentTestFailed() && m_client) {
        m_client->printTranscript();
    }
    m_client.reset();
    m_rig->stopLauncher();
    QVERIFY(BackendTestRig::openVpnClients().isEmpty());
}

void TestBackendSafety::connectClient() {
    QVERIFY(m_client->connectLogSink());
    QVERIFY(m_client->connectCommand());
    QCOMPARE(m_client->handshake(m_rig->appDir(), m_rig->dataDir()), QString("2702"));
    QVERIFY(m_client->waitForEvent(kState, kEventMs));
}

void TestBackendSafety::activate(const QString& password) {
    const int from = m_client->eventCount();
    m_client->send("ZMR_VPN_ACTIVATE", {ZmrTestClient::authDataText(
                                           "127.0.0.1", BackendTestRig::user(), password, false)});
    QVERIFY(m_client->waitForState(3, kEventMs, from));
}

void TestBackendSafety::controlPortTakesOnlyRootAndTheOwner_data() {
    QTest::addColumn<bool>("ownerIsSink");
    QTest::newRow("owner's log sink, root's command client") << true;
    QTest::newRow("root's log sink, owner's command client") << false;
}

void TestBackendSafety::controlPortTakesOnlyRootAndTheOwner() {
    QFETCH(bool, ownerIsSink);
    // The owner starts the service the product's way: quillonboot, sudo -n.
    QVERIFY(m_rig->startLauncher(asUser(kOwner)));

    const QByteArray refusal =
        "1BackendService: refused a connection of user " + QByteArray::number(kStrangerUid) + "\n";
    // Another user is closed at once, also when it comes first.
    UserConnection first;
    first.open(kStranger);
    QVERIFY2(first.closedByService(kEventMs), first.describe().constData());
    QCOMPARE(first.received(), QByteArray());

    UserConnection ownerSink;
    if (ownerIsSink) {
        ownerSink.open(kOwner);
    } else {
        QVERIFY(m_client->connectLogSink());
    }
    // Again, with a handshake, once the sink is there: refused and logged.
    auto refusalLogged = [&] {
        return ownerIsSink ? ownerSink.received().contains(refusal)
                           : m_client->logLines().contains(QString::fromUtf8(refusal.trimmed()));
    };
    for (int attempt = 0; attempt < 5 && !refusalLogged(); ++attempt) {
        UserConnection again;
        again.open(kStranger, "ZMR_SET_APP_DIR\n/\nZMR_SET_APP_DATA_DIR\n/tmp\n");
        QVERIFY2(again.closedByService(kEventMs), again.describe().constData());
        QCOMPARE(again.received(), QByteArray());
        ZmrTestClient::waitFor(refusalLogged, 2000);
    }
    QVERIFY(refusalLogged());

    if (ownerIsSink) {
        QVERIFY(m_client->connectCommand());
        QCOMPARE(m_client->handshake(m_rig->appDir(), m_rig->dataDir()), QString("2702"));
        QVERIFY(ownerSink.waitReceived("0BackendService: ZMR client connected successfully.",
                                       kEventMs));
    } else {
        UserConnection ownerCommand;
        ownerCommand.open(kOwner, "ZMR_SET_APP_DIR\n" + m_rig->appDir().toUtf8() +
                                      "\nZMR_SET_APP_DATA_DIR\n" + m_rig->dataDir().toUtf8() +
                                      "\n" + QByteArray::number(ZmrTestClient::kHandshakeNumber) +
                                      "\n");
        QVERIFY2(ownerCommand.waitReceived(
                     QByteArray::number(ZmrTestClient::kHandshakeNumber) + "\n2702\n", kEventMs),
                 ownerCommand.received().constData());
    }
}

void TestBackendSafety::secretInTheWrongPlaceNeverReachesTheLog() {
    QVERIFY(m_rig->startLauncher());
    connectClient();
    const QByteArray secret = "hunter2 correct horse";
    // An activation text where a name belongs, and a secret as a name with a
    // count that no command takes: both dropped, neither logged as sent.
    m_client->sendRaw("<?xml version=\"1.0\"?><VpnAuthData><p>" + secret + "</p></VpnAuthData>\n" +
                      "bad1\n0\n" + secret + "\nbad2\n2000000000\n");
    QStringList values;
    QVERIFY(m_client->request("ZMR_INITIAL_ACTIVATION_STATE", {}, &values));
    QCOMPARE(values.size(), 1);
    QVERIFY(!m_client->hasReply("bad1"));
    QVERIFY(!m_client->hasReply("bad2"));
    QVERIFY(ZmrTestClient::waitFor(
        [&] {
            return m_client->logLines().contains(
                "2BackendService: wrong message size for message (not a command name)");
        },
        kEventMs));
    QVERIFY(m_client->logLines().contains(
        "2BackendService: unknown command (not a command name) Skipping command."));
    for (const QString& line : m_client->logLines()) {
        QVERIFY2(!line.contains("hunter2"), qPrintable(line));
    }
}

void TestBackendSafety::passwordFileGoesWithOpenVpn_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("deactivated") << "deactivate";
    QTest::newRow("ended from outside") << "terminate";
    QTest::newRow("the client leaves") << "leave";
}

void TestBackendSafety::passwordFileGoesWithOpenVpn() {
    QFETCH(QString, end);
    QVERIFY(m_rig->startLauncher());
    connectClient();
    activate(BackendTestRig::password());
    QVERIFY(m_client->waitForState(4, kConnectMs));

    // While OpenVPN runs: one private file, no temporary one left beside it.
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(passwordFile()).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(QDir(m_rig->dataDir()).entryList({"openvpn.management*"}, QDir::Files | QDir::Hidden),
             QStringList{"openvpn.management"});

    const QList<qint64> clients = BackendTestRig::openVpnClients();
    QCOMPARE(clients.size(), 1);
    if (end == "deactivate") {
        QVERIFY(m_client->request("ZMR_VPN_DEACTIVATE", {}));
    } else if (end == "terminate") {
        QCOMPARE(::kill(pid_t(clients.first()), SIGTERM), 0);
    } else {
        m_client->closeCommand();
    }
    QVERIFY(BackendTestRig::waitNoOpenVpnClient(kEventMs));
    QVERIFY(ZmrTestClient::waitFor([&] { return !QFile::exists(passwordFile()); }, kEventMs));
}

void TestBackendSafety::earlyEndDuringTheManagementWaitEndsOpenVpn_data() {
    QTest::addColumn<bool>("leave");
    QTest::addColumn<bool>("quit");
    QTest::newRow("quit") << false << true;
    QTest::newRow("the client leaves") << true << false;
    QTest::newRow("the client leaves, then quit") << true << true;
}

void TestBackendSafety::earlyEndDuringTheManagementWaitEndsOpenVpn() {
    QFETCH(bool, leave);
    QFETCH(bool, quit);
    QVERIFY(m_rig->startLauncher());
    connectClient();
    // State 3 comes before the OpenVPN start, which takes a second and more:
    // the end arrives while openvpn waits for its management password.
    activate(BackendTestRig::password());
    if (leave) {
        m_client->closeCommand();
    }
    if (quit) {
        m_rig->writeLauncherInput("quit\n");
        QVERIFY(m_rig->waitLauncherFinished(kEventMs));
        QCOMPARE(m_rig->launcher()->exitCode(), 0);
    } else {
        // A new control server, once the old one and its controller are
        // gone; no new command client comes to clean up after the old one.
        ZmrTestClient sinkOnly;
        QVERIFY(sinkOnly.connectLogSink(kEventMs));
    }
    QVERIFY(BackendTestRig::waitNoOpenVpnClient(kEventMs));
    QVERIFY(ZmrTestClient::waitFor([&] { return !QFile::exists(passwordFile()); }, kEventMs));
}

void TestBackendSafety::utf8CredentialsReachTheServer_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("euro sign") << QString::fromUtf8("pa\xe2\x82\xac\xe2\x82\xacword");
    QTest::newRow("cyrillic and a blank") << QString::fromUtf8("\xd0\xb6\xd1\x83\xd0\xba 7");
}

void TestBackendSafety::utf8CredentialsReachTheServer() {
    QFETCH(QString, password);
    // The server takes the password as typed, in UTF-8.
    QFile accounts(qEnvironmentVariable("ZMR_WORLD_DIR") + "/accounts");
    QVERIFY(accounts.open(QIODevice::Append));
    accounts.write(BackendTestRig::user().toUtf8() + '\t' + password.toUtf8() + '\n');
    accounts.close();

    QVERIFY(m_rig->startLauncher());
    connectClient();
    activate(password);
    QVERIFY(m_client->waitForState(4, kConnectMs));
    QVERIFY(m_client->events("ZMR_VPN_AUTH_FAILED").isEmpty());
    for (const QString& line : m_client->logLines()) {
        QVERIFY2(!line.contains(password), qPrintable(line));
    }
}

void TestBackendSafety::unrelatedOpenVpnDoesNotBlockActivation_data() {
    QTest::addColumn<QStringList>("command");
    const QString openvpn = QFileInfo(m_rig->appDir() + "/openvpn").canonicalFilePath();
    // openvpn without a tunnel device, talking to nobody: it just runs.
    const QStringList peerToPeer{
        openvpn,     "--dev",   "null", "--ifconfig-noexec", "--route-noexec", "--remote",
        "127.0.0.1", "--proto", "udp",  "--tmp-dir",         "/tmp",           "--verb",
        "1"};
    QTest::newRow("the same openvpn program run by another user")
        << asUser(kStranger) + peerToPeer + QStringList{"--rport", "5999", "--lport", "5998"};
    QTest::newRow("the same openvpn program run by root for something else")
        << peerToPeer + QStringList{"--rport", "5997", "--lport", "5996"};
    QTest::newRow("another program named openvpn")
        << QStringList{"bash", "-c", "exec -a openvpn sleep 600"};
}

void TestBackendSafety::unrelatedOpenVpnDoesNotBlockActivation() {
    QFETCH(QStringList, command);
    OtherProcess other;
    QVERIFY(other.start(command));
    // Running under its final command line (setpriv and bash exec into it).
    QVERIFY(ZmrTestClient::waitFor(
        [&] { return BackendTestRig::processesNamed("openvpn").contains(other.pid()); }, kEventMs));

    QVERIFY(m_rig->startLauncher());
    connectClient();
    activate(BackendTestRig::password());
    QVERIFY(m_client->waitForState(4, kConnectMs));
    QVERIFY(m_client->events("ZMR_VPN_ACTIVATION_FAILED").isEmpty());
    QVERIFY(m_client->request("ZMR_VPN_DEACTIVATE", {}));
    QVERIFY(BackendTestRig::waitNoOpenVpnClient(kEventMs));
    // Never taken for the service's own and stopped.
    QVERIFY2(other.running(), other.output().constData());
}

int main(int argc, char* argv[]) {
    // The run needs a network, a VPN server and a process namespace of its own.
    if (qEnvironmentVariableIsEmpty("ZMR_WORLD_DIR")) {
        return BackendTestRig::runInWorld(argc, argv);
    }
    QString error;
    if (!installLocalUsers(&error)) {
        std::fprintf(stderr, "tst_backend_safety: %s\n", qPrintable(error));
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestBackendSafety test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_backend_safety.moc"
