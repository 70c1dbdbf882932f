// Whole-program runs of ovpncli against a real openvpn server in server mode
// (tests/support/openvpn-test-server) inside the test environment.
#include "ConfigCases.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include "OvpncliFixture.h"

using namespace ovpnclitest;

// Runs the ovpncli executable as a child process, in most tests against a real openvpn server, and
// judges it by its standard output, its exit code, the processes left alive and the private
// folders left behind. The certificates are made once before the first test, and the tests then
// share one temporary directory. A typical test starts a TestServer, writes a client configuration
// for the same port, waits for a state text, ends the run and checks what remains. Tests that must
// not reach a server put a fake openvpn in place through environment variables, and a marker file
// shows whether it was started. Expected output is mostly compared whole, so an additional line on
// standard output fails the test.
class OvpncliRunTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void test_connectsAndStopsOnSigterm_data();
    void test_connectsAndStopsOnSigterm();
    void test_wrongPasswordGivesAuthFailedOnly();
    void test_withoutCredentialsTheStatesStillShow();
    void test_serverDownGivesConnectError_data();
    void test_serverDownGivesConnectError();
    void test_reconnectsAfterServerRestart();
    void test_connectsWithCommonClientDirectives();
    void test_killedOvpncliTakesItsOpenVpnAlong();
    void test_leavesUnrelatedOpenVpnAlone();
    void test_closesStrangerOnManagementSocket();
    void test_refusesHostileConfigsBeforeOpenVpn_data();
    void test_refusesHostileConfigsBeforeOpenVpn();
    void test_refusesFilesOfOtherUsers_data();
    void test_refusesFilesOfOtherUsers();
    void test_stopEndsTheCallersRunOnly();
    void test_stopNeverSignalsAnotherProgram();

private:
    // Text in extra must end with a newline, because the ca block is appended right behind it.
    QString writeConfig(int port, const QString& proto, const QByteArray& password = kPassword,
                        const QByteArray& extra = QByteArray());
    void startOvpncli(QProcess& process, const QString& config);
    void verifyClean(QProcess& process, const QByteArray& output);

    // Holds keys, server folders and client configurations for the whole run and is removed
    // together with the test object.
    QTemporaryDir m_dir;
    // Empty until initTestCase has run; the servers and writeConfig both take their certificates
    // from here.
    QString m_pki;
};

// If one of these checks fails, Qt Test runs none of the test functions. The environment variable
// is asked first because the tests start VPN processes, change file owners and write below /run.
void OvpncliRunTest::initTestCase() {
    QVERIFY2(qEnvironmentVariable("VPN_TEST_ENV") == "1", "runs only inside scripts/test-env");
    QVERIFY(QFile::exists(kOvpncli));
    QVERIFY(m_dir.isValid());
    m_pki = m_dir.filePath("pki");
    QCOMPARE(QProcess::execute(kSupport + "/make-test-pki", {m_pki}), 0);
}

// Qt Test calls this after each test function and each data row, also when a check ended the test
// early. A private folder left behind is therefore reported with the test that left it.
void OvpncliRunTest::cleanup() {
    QVERIFY(privateFolders().isEmpty());
}

// The port names the folder, so 31101 writes client-31101/auth.txt and client-31101/client.ovpn. A
// second call with the same port overwrites both files, which is why each test keeps to ports of
// its own.
QString OvpncliRunTest::writeConfig(int port, const QString& proto, const QByteArray& password,
                                    const QByteArray& extra) {
    const QString dir = m_dir.filePath(QStringLiteral("client-%1").arg(port));
    QDir().mkpath(dir);
    QFile credentials(dir + "/auth.txt");
    credentials.open(QIODevice::WriteOnly);
    // Access is narrowed to the owner before the password is written, so the password is not in
    // the file while others could still read it.
    credentials.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    credentials.write(kUser + '\n' + password + '\n');
    credentials.close();

    QFile ca(m_pki + "/ca.crt");
    ca.open(QIODevice::ReadOnly);
    QFile config(dir + "/client.ovpn");
    config.open(QIODevice::WriteOnly);
    // The short poll timeout and retry waits keep failed attempts and reconnects to a few seconds,
    // so they fit into the kWaitMs limits of the tests. The credentials are named by absolute
    // path, so the working directory of ovpncli does not matter.
    config.write("client\ndev tun\nproto " + proto.toLatin1() + "\nremote 127.0.0.1 " +
                 QByteArray::number(port) + "\nnobind\nremote-cert-tls server\nauth-user-pass " +
                 credentials.fileName().toUtf8() +
                 "\nverb 3\nserver-poll-timeout 2\nconnect-retry 1 2\n" + extra + "<ca>\n" +
                 ca.readAll() + "</ca>\n");
    // The destructor of config flushes and closes the file on return, so the text is complete
    // before the caller hands the path to a process.
    return config.fileName();
}

// A failed QVERIFY in here returns from this helper only. The test is marked as failed, but the
// calling test goes on to its next step.
void OvpncliRunTest::startOvpncli(QProcess& process, const QString& config) {
    process.start(kOvpncli, {config});
    QVERIFY(process.waitForStarted(kWaitMs));
}

// After ovpncli has ended: its openvpn is gone, its private folder too, and
// the password appeared nowhere.
void OvpncliRunTest::verifyClean(QProcess& process, const QByteArray& output) {
    // Standard output comes in as an argument because the callers have already read it from the
    // process, while standard error is read here. Call this once the process has finished, or
    // later output would escape the password check.
    const QByteArray errors = process.readAllStandardError();
    QVERIFY(!output.contains(kPassword));
    QVERIFY(!errors.contains(kPassword));
    QVERIFY(privateFolders().isEmpty());
}

// Both transports run through the same test; separate ports give each row its own server folder
// and client folder.
void OvpncliRunTest::test_connectsAndStopsOnSigterm_data() {
    QTest::addColumn<QString>("proto");
    QTest::addColumn<int>("port");
    QTest::newRow("udp") << "udp" << 31101;
    QTest::newRow("tcp") << "tcp" << 31102;
}

void OvpncliRunTest::test_connectsAndStopsOnSigterm() {
    QFETCH(QString, proto);
    QFETCH(int, port);
    const int net = port - 31100;
    TestServer server;
    QVERIFY(server.start(m_dir.filePath(QStringLiteral("server-%1").arg(port)), m_pki, port, proto,
                         net));

    QProcess ovpncli;
    startOvpncli(ovpncli, writeConfig(port, proto));
    QByteArray output;
    QVERIFY2(waitForOutput(ovpncli, &output, "CONNECTED\n"),
             ovpncli.readAllStandardError().constData());
    QProcess ip;
    // Asks the system for the address as well, so the test does not rest on the word CONNECTED
    // alone: the tunnel address must really be set on an interface.
    ip.start("ip", {"-o", "-4", "addr", "show"});
    QVERIFY(ip.waitForFinished(kWaitMs));
    QVERIFY(
        ip.readAllStandardOutput().contains(QStringLiteral("10.8.%1.2/24").arg(net).toLatin1()));

    // The child has to be noted while ovpncli still runs, since it can no longer be found through
    // its parent once that has ended.
    const QList<qint64> children = childrenOf(ovpncli.processId());
    QCOMPARE(children.size(), 1);
    QVERIFY(stopWithSigterm(ovpncli, &output));
    QCOMPARE(output, QByteArray("CONNECTED\nExiting due to signal\n"));
    // QProcess reports death by a signal as CrashExit. NormalExit with code 0 shows that ovpncli
    // handled SIGTERM and ended by itself.
    QCOMPARE(ovpncli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ovpncli.exitCode(), 0);
    QVERIFY(!alive(children.first()));
    // Stopping must end the openvpn that ovpncli started and leave the server, another openvpn
    // process, running.
    QVERIFY(alive(server.pid()));
    verifyClean(ovpncli, output);
}

void OvpncliRunTest::test_wrongPasswordGivesAuthFailedOnly() {
    TestServer server;
    QVERIFY(server.start(m_dir.filePath("server-wrong"), m_pki, 31103, "udp", 3));
    QProcess ovpncli;
    startOvpncli(ovpncli, writeConfig(31103, "udp", "not-the-password"));
    // No signal is sent: ovpncli has to give up by itself after the refusal, not try the same
    // password again without end.
    QVERIFY(ovpncli.waitForFinished(kWaitMs));
    const QByteArray output = ovpncli.readAllStandardOutput();
    QCOMPARE(output, QByteArray("AUTH_FAILED\n"));
    QCOMPARE(ovpncli.exitCode(), 1);
    // The server must be the only openvpn process left, which shows that the client's openvpn has
    // ended too.
    QCOMPARE(openVpnProcesses(), QList<qint64>{server.pid()});
    verifyClean(ovpncli, output);
}

// Without credentials (a client certificate instead, inline) openvpn never
// asks ovpncli anything: it holds until the state texts are on, so the
// connection is still seen.
void OvpncliRunTest::test_withoutCredentialsTheStatesStillShow() {
    TestServer server;
    // This server takes any client with a certificate of the test CA.
    QVERIFY(server.start(
        m_dir.filePath("server-nocred"), m_pki, 31111, "udp", 11,
        {"--auth-user-pass-optional", "--auth-user-pass-verify", "/bin/true", "via-file"}));
    const QString dir = m_dir.filePath("client-certificate");
    QDir().mkpath(dir);
    // Makes a key and a signing request for the client; the next call signs it with the test CA
    // that the server is said to accept. The option -nodes leaves the key unencrypted, because a
    // passphrase would make openvpn ask a question after all.
    QCOMPARE(QProcess::execute("openssl",
                               {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes", "-subj", "/CN=client", "-keyout", dir + "/client.key",
                                "-out", dir + "/client.csr"}),
             0);
    QCOMPARE(QProcess::execute("openssl",
                               {"x509", "-req", "-in", dir + "/client.csr", "-CA",
                                m_pki + "/ca.crt", "-CAkey", m_pki + "/ca.key", "-CAcreateserial",
                                "-days", "2", "-out", dir + "/client.crt"}),
             0);
    // Starts from the usual configuration and cuts the whole auth-user-pass line, newline
    // included. If the line starts at 2 and its newline is at 19, 19 - 2 + 1 = 18 characters go.
    // This relies on writeConfig having written that line.
    QByteArray text = readAll(writeConfig(31111, "udp"));
    const int from = text.indexOf("auth-user-pass ");
    text.remove(from, text.indexOf('\n', from) - from + 1);
    text += "<cert>\n" + readAll(dir + "/client.crt").trimmed() + "\n</cert>\n<key>\n" +
            readAll(dir + "/client.key").trimmed() + "\n</key>\n";
    QFile config(dir + "/client.ovpn");
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(text);
    // Closed by hand because the object outlives the start of ovpncli, which could otherwise find
    // text still held in the buffer.
    config.close();

    QProcess ovpncli;
    startOvpncli(ovpncli, config.fileName());
    QByteArray output;
    QVERIFY2(waitForOutput(ovpncli, &output, "CONNECTED\n"),
             ovpncli.readAllStandardError().constData());
    QVERIFY(stopWithSigterm(ovpncli, &output));
    QCOMPARE(output, QByteArray("CONNECTED\nExiting due to signal\n"));
    verifyClean(ovpncli, output);
}

// No server is started for these two ports, so the rows cover the two ways in which a missing
// server shows itself to the client.
void OvpncliRunTest::test_serverDownGivesConnectError_data() {
    QTest::addColumn<QString>("proto");
    QTest::addColumn<int>("port");
    QTest::newRow("udp: no answer") << "udp" << 31104;
    QTest::newRow("tcp: connection refused") << "tcp" << 31105;
}

void OvpncliRunTest::test_serverDownGivesConnectError() {
    QFETCH(QString, proto);
    QFETCH(int, port);
    QProcess ovpncli;
    startOvpncli(ovpncli, writeConfig(port, proto));
    // openvpn by itself keeps retrying; the run has to end without a signal, with one line of
    // output and exit code 1.
    QVERIFY(ovpncli.waitForFinished(kWaitMs));
    const QByteArray output = ovpncli.readAllStandardOutput();
    QCOMPARE(output, QByteArray("connect error\n"));
    QCOMPARE(ovpncli.exitCode(), 1);
    // This test has no server of its own, so here the list must be empty, not reduced to one entry
    // as after a wrong password.
    QVERIFY(openVpnProcesses().isEmpty());
    verifyClean(ovpncli, output);
}

void OvpncliRunTest::test_reconnectsAfterServerRestart() {
    const QString dir = m_dir.filePath("server-restart");
    // Held by pointer so that a fresh TestServer can take the place of the stopped one, with the
    // same folder, port and network for the client to find again.
    auto server = std::make_unique<TestServer>();
    QVERIFY(server->start(dir, m_pki, 31106, "udp", 6));
    QProcess ovpncli;
    startOvpncli(ovpncli, writeConfig(31106, "udp"));
    QByteArray output;
    QVERIFY(waitForOutput(ovpncli, &output, "CONNECTED\n"));

    server->stop();
    // The loss must have been reported before the server returns; otherwise a quick restart could
    // pass without a DISCONNECTED line and the comparison below would fail.
    QVERIFY(waitForOutput(ovpncli, &output, "DISCONNECTED\n"));
    server = std::make_unique<TestServer>();
    QVERIFY(server->start(dir, m_pki, 31106, "udp", 6));
    // The leading newline matters. The output is collected from the start, so a plain
    // "CONNECTED\n" would match the first connection at once, and also the tail of
    // "DISCONNECTED\n". With the newline in front, only a CONNECTED line that follows another line
    // matches.
    QVERIFY(waitForOutput(ovpncli, &output, "\nCONNECTED\n"));
    QCOMPARE(output, QByteArray("CONNECTED\nDISCONNECTED\nCONNECTED\n"));

    QVERIFY(stopWithSigterm(ovpncli, &output));
    QVERIFY(output.endsWith("CONNECTED\nExiting due to signal\n"));
    verifyClean(ovpncli, output);
}

void OvpncliRunTest::test_connectsWithCommonClientDirectives() {
    TestServer server;
    QVERIFY(server.start(m_dir.filePath("server-common"), m_pki, 31110, "udp", 10));
    // The counterpart of the hostile configurations: all these directives go into one file, each
    // with its own newline, and must neither be refused nor change the two lines of output.
    QByteArray extra;
    for (const auto& directive : commonClientDirectives())
        extra += directive.second + '\n';
    QProcess ovpncli;
    startOvpncli(ovpncli, writeConfig(31110, "udp", kPassword, extra));
    QByteArray output;
    QVERIFY2(waitForOutput(ovpncli, &output, "CONNECTED\n"),
             ovpncli.readAllStandardError().constData());
    QVERIFY(stopWithSigterm(ovpncli, &output));
    QCOMPARE(output, QByteArray("CONNECTED\nExiting due to signal\n"));
    verifyClean(ovpncli, output);
}

void OvpncliRunTest::test_killedOvpncliTakesItsOpenVpnAlong() {
    TestServer server;
    QVERIFY(server.start(m_dir.filePath("server-kill"), m_pki, 31107, "udp", 7));
    QProcess ovpncli;
    startOvpncli(ovpncli, writeConfig(31107, "udp"));
    QByteArray output;
    QVERIFY(waitForOutput(ovpncli, &output, "CONNECTED\n"));
    // Noted before the kill, because an orphaned process gets a new parent and could not be found
    // through ovpncli afterwards.
    const QList<qint64> children = childrenOf(ovpncli.processId());
    QCOMPARE(children.size(), 1);

    ::kill(static_cast<pid_t>(ovpncli.processId()), SIGKILL);
    // SIGKILL cannot be caught, so nothing that happens to the child or the folder from here on
    // can be the work of ovpncli's own exit code path.
    QVERIFY(ovpncli.waitForFinished(kWaitMs));
    QVERIFY(waitUntilEnded(children.first()));
    QVERIFY(alive(server.pid()));
    // A killed ovpncli cannot clean up after itself: its guard does.
    QTRY_VERIFY_WITH_TIMEOUT(privateFolders().isEmpty(), kWaitMs);
}

void OvpncliRunTest::test_leavesUnrelatedOpenVpnAlone() {
    TestServer server;
    QVERIFY(server.start(m_dir.filePath("server-unrelated"), m_pki, 31108, "udp", 8));
    const QString config = writeConfig(31108, "udp");
    QProcess unrelated;
    // Merging the channels lets waitForOutput find the log line whichever stream openvpn writes it
    // to.
    unrelated.setProcessChannelMode(QProcess::MergedChannels);
    // Runs with the very same configuration file as ovpncli below, so neither the program nor its
    // configuration tells the two clients apart. Only the process that ovpncli started itself may
    // be ended.
    unrelated.start("openvpn", {"--config", config});
    QByteArray unrelatedLog;
    QVERIFY(waitForOutput(unrelated, &unrelatedLog, "Initialization Sequence Completed"));

    QProcess ovpncli;
    startOvpncli(ovpncli, config);
    QByteArray output;
    QVERIFY(waitForOutput(ovpncli, &output, "CONNECTED\n"));
    QVERIFY(stopWithSigterm(ovpncli, &output));
    QCOMPARE(output, QByteArray("CONNECTED\nExiting due to signal\n"));

    QVERIFY(alive(unrelated.processId()));
    QVERIFY(alive(server.pid()));
    // Ended and waited for here, because a QProcess destroyed while running kills its process.
    unrelated.terminate();
    QVERIFY(unrelated.waitForFinished(kWaitMs));
    verifyClean(ovpncli, output);
}

// Only ovpncli's own openvpn may use the management socket: another process
// that gets there first is hung up on, and ovpncli goes on waiting.
void OvpncliRunTest::test_closesStrangerOnManagementSocket() {
    // The configuration has to be acceptable, but no server listens on this port, as the fake
    // openvpn makes no connection.
    const QString config = writeConfig(31109, "udp");
    const QString marker = m_dir.filePath("stranger-openvpn-started");
    QProcess ovpncli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OVPNCLI_OPENVPN", kFakeOpenVpn); // never connects
    env.insert("OVPNCLI_TEST_MARKER", marker);
    ovpncli.setProcessEnvironment(env);
    startOvpncli(ovpncli, config);
    // The marker shows that ovpncli has come as far as starting its openvpn. The socket must be
    // listening by then, since the connect below is tried only once.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), kWaitMs);
    // With exactly one folder, first() below can only be that of this run.
    QCOMPARE(privateFolders().size(), 1);

    const QByteArray path = QFile::encodeName(qEnvironmentVariable("XDG_RUNTIME_DIR") + '/' +
                                              privateFolders().first() + "/management");
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array. The strict comparison leaves at least one byte behind the
    // path, which the braces above have set to zero, so the path stays terminated.
    QVERIFY(static_cast<size_t>(path.size()) < sizeof address.sun_path);
    memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    struct pollfd pfd = {fd, POLLIN, 0};
    // Bounds the wait, as a bare read would hang if ovpncli kept the connection open. Then got is
    // 0 for a closed connection, 1 if a byte was sent, and -1 for a timeout or an error. The
    // descriptor is closed before the comparison, which would leave the function on failure.
    const int ready = ::poll(&pfd, 1, kWaitMs);
    char byte = 0;
    const ssize_t got = ready > 0 ? ::read(fd, &byte, 1) : -1;
    ::close(fd);
    QCOMPARE(got, ssize_t(0)); // hung up, nothing said

    QCOMPARE(ovpncli.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(ovpncli.processId()), SIGTERM);
    QVERIFY(ovpncli.waitForFinished(kWaitMs));
    const QByteArray output = ovpncli.readAllStandardOutput();
    // No CONNECTED and no error text: the stranger's visit leaves no trace on standard output.
    QCOMPARE(output, QByteArray("Exiting due to signal\n"));
    verifyClean(ovpncli, output);
}

void OvpncliRunTest::test_refusesHostileConfigsBeforeOpenVpn_data() {
    QTest::addColumn<QByteArray>("config");
    // Each entry becomes a row under its own name, so a failure tells which configuration got
    // through.
    for (const auto& hostile : hostileConfigs())
        QTest::newRow(hostile.first) << hostile.second;
}

void OvpncliRunTest::test_refusesHostileConfigsBeforeOpenVpn() {
    QFETCH(QByteArray, config);
    const QString dir = m_dir.filePath("hostile");
    QDir().mkpath(dir);
    QFile credentials(dir + "/auth.txt");
    QVERIFY(credentials.open(QIODevice::WriteOnly));
    credentials.write(kUser + '\n' + kPassword + '\n');
    credentials.close();
    QFile file(dir + "/client.ovpn");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Puts the path of the real credentials file where a configuration has the placeholder. The
    // file exists and is filled, so a refusal cannot come from missing credentials. The
    // replacement works on this row's own copy of the text.
    file.write(config.replace("@CRED@", credentials.fileName().toUtf8()));
    file.close();
    const QString marker = dir + "/openvpn-started";
    // All rows share one folder, so a marker from an earlier row would make this one fail.
    QFile::remove(marker);

    QProcess ovpncli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OVPNCLI_OPENVPN", kFakeOpenVpn);
    env.insert("OVPNCLI_TEST_MARKER", marker);
    ovpncli.setProcessEnvironment(env);
    ovpncli.start(kOvpncli, {file.fileName()});
    QVERIFY(ovpncli.waitForFinished(kWaitMs));
    const QByteArray errors = ovpncli.readAllStandardError();
    // Code 2 sets a refusal apart from the 1 of a failed login or connection.
    QCOMPARE(ovpncli.exitCode(), 2);
    QCOMPARE(ovpncli.readAllStandardOutput(), QByteArray());
    // The caller learns that it may remove its files, then why the run ends.
    const QList<QByteArray> lines = errors.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QByteArray("ovpncli: files read"));
    QVERIFY2(lines.at(1).startsWith("ovpncli: configuration refused: line "), errors.constData());
    // The refusal must come before anything is started: the fake has left no marker and no openvpn
    // process exists.
    QVERIFY(!QFile::exists(marker));
    QVERIFY(openVpnProcesses().isEmpty());
}

// Each row has a single thing wrong, and the error text names the file that must be blamed. In the
// last row both owners are right, so only the link can be the reason.
void OvpncliRunTest::test_refusesFilesOfOtherUsers_data() {
    QTest::addColumn<uint>("configOwner");
    QTest::addColumn<uint>("credentialsOwner");
    QTest::addColumn<bool>("credentialsSymlink");
    QTest::addColumn<QByteArray>("error");
    // Under sudo the caller is SUDO_UID (4242 here), not root.
    QTest::newRow("configuration of another user")
        << 0u << 4242u << false << QByteArray("configuration refused");
    QTest::newRow("credentials of another user")
        << 4242u << 0u << false << QByteArray("credentials refused");
    QTest::newRow("credentials through a symbolic link")
        << 4242u << 4242u << true << QByteArray("credentials refused");
}

void OvpncliRunTest::test_refusesFilesOfOtherUsers() {
    QFETCH(uint, configOwner);
    QFETCH(uint, credentialsOwner);
    QFETCH(bool, credentialsSymlink);
    QFETCH(QByteArray, error);
    // A fresh folder for each row, so files with changed owners and old markers do not carry over.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString credentials = dir.filePath("auth.txt");
    QFile file(credentials);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kUser + '\n' + kPassword + '\n');
    file.close();
    // Giving a file to another user takes root rights, so this test fails here when run without
    // them.
    QCOMPARE(::chown(QFile::encodeName(credentials).constData(), credentialsOwner, 0), 0);
    QString named = credentials;
    if (credentialsSymlink) {
        // The configuration names the link, while the file behind it belongs to the caller. A
        // check that only followed the link would accept it.
        named = dir.filePath("link.txt");
        QVERIFY(QFile::link(credentials, named));
    }
    const QString config = dir.filePath("client.ovpn");
    QFile configFile(config);
    QVERIFY(configFile.open(QIODevice::WriteOnly));
    configFile.write("client\nremote 127.0.0.1 1194\nauth-user-pass " + named.toUtf8() + "\n");
    configFile.close();
    QCOMPARE(::chown(QFile::encodeName(config).constData(), configOwner, 0), 0);

    QProcess ovpncli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sets the caller as sudo would, so the test needs neither sudo nor an account with this
    // number.
    env.insert("SUDO_UID", "4242");
    env.insert("SUDO_GID", "4242");
    env.insert("OVPNCLI_OPENVPN", kFakeOpenVpn);
    env.insert("OVPNCLI_TEST_MARKER", dir.filePath("openvpn-started"));
    ovpncli.setProcessEnvironment(env);
    ovpncli.start(kOvpncli, {config});
    QVERIFY(ovpncli.waitForFinished(kWaitMs));
    QCOMPARE(ovpncli.exitCode(), 2);
    const QByteArray errors = ovpncli.readAllStandardError();
    // Only the last line is compared, since the reason for the refusal may follow other messages.
    QVERIFY2(errors.trimmed().split('\n').last().startsWith("ovpncli: " + error),
             errors.constData());
    QVERIFY(!errors.contains(kPassword));
    QVERIFY(!QFile::exists(dir.filePath("openvpn-started")));
}

// "ovpncli --stop" ends the run of its caller only (SUDO_UID as sudo sets it,
// else the real user), and returns once that run has ended.
void OvpncliRunTest::test_stopEndsTheCallersRunOnly() {
    TestServer server;
    QVERIFY(server.start(m_dir.filePath("server-stop"), m_pki, 31112, "udp", 12));
    QProcess ovpncli;
    startOvpncli(ovpncli, writeConfig(31112, "udp"));
    QByteArray output;
    QVERIFY2(waitForOutput(ovpncli, &output, "CONNECTED\n"),
             ovpncli.readAllStandardError().constData());
    const QList<qint64> children = childrenOf(ovpncli.processId());
    QCOMPARE(children.size(), 1);

    // Another user has no run here: nothing of root's run is touched.
    QByteArray errors;
    // Finding no run for this user counts as success and is silent, so the exit code cannot tell
    // it from a real stop. The checks that follow have to show that the run goes on.
    QCOMPARE(runStop("4343", &errors), 0);
    QCOMPARE(errors, QByteArray());
    QCOMPARE(ovpncli.state(), QProcess::Running);
    QVERIFY(alive(children.first()));

    // The caller's own run has ended by the time the stop returns.
    QCOMPARE(runStop(QByteArray(), &errors), 0);
    QCOMPARE(errors, QByteArray());
    // Asked before waitForFinished, which would give ovpncli further time to end and hide a stop
    // that returned too early.
    QVERIFY(!alive(ovpncli.processId()));
    QVERIFY(ovpncli.waitForFinished(kWaitMs));
    // Adds what was written after CONNECTED, so the comparison sees the whole output of the run.
    output += ovpncli.readAllStandardOutput();
    QCOMPARE(output, QByteArray("CONNECTED\nExiting due to signal\n"));
    QCOMPARE(ovpncli.exitCode(), 0);
    QVERIFY(waitUntilEnded(children.first()));
    verifyClean(ovpncli, output);

    // Nothing left to end is no failure.
    QCOMPARE(runStop(QByteArray(), &errors), 0);
    // The record of the ended run must be gone as well, so that a later stop cannot come upon its
    // process id.
    QVERIFY(!QDir("/run/ovpncli-state").entryList({"run-*"}, QDir::Files).size());
}

// A record whose process id now belongs to another program (here with that
// program's very start time) never gets it signalled.
void OvpncliRunTest::test_stopNeverSignalsAnotherProgram() {
    QProcess other;
    // Plays the program that now has the recorded process id; a minute is meant to outlast the
    // stop.
    other.start("sleep", {"60"});
    QVERIFY(other.waitForStarted(kWaitMs));
    const qint64 pid = other.processId();
    const QString folder = QStringLiteral("/run/ovpncli-state");
    // Created here so that the test does not depend on an earlier ovpncli run, and with access for
    // the owner alone.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile record(folder + QStringLiteral("/run-%1").arg(pid));
    QVERIFY(record.open(QIODevice::WriteOnly));
    // User, process id and start time all fit the caller and the living process, so a comparison
    // of these values alone would take sleep for the run. Only a look at what the process really
    // is can spare it.
    record.write("ovpncli-run 1\nuid 0\npid " + QByteArray::number(pid) + "\nstart " +
                 startTimeOf(pid) + "\nsequence 1\n");
    // Closed so that the text is in the file before the stop, a separate process, reads it.
    record.close();

    QCOMPARE(runStop(QByteArray()), 0);
    QCOMPARE(other.state(), QProcess::Running);
    QVERIFY(alive(pid));
    // The record is known for what it is and dropped.
    QVERIFY(!record.exists());
    other.kill();
    QVERIFY(other.waitForFinished(kWaitMs));
}

// A main function without a graphical interface, so no display is needed. The include after it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(OvpncliRunTest)
#include "OvpncliRunTest.moc"
