// The whole OpenVPN drive against a real openvpn server in server mode: the
// real openvpn client started by openvpn_manager with its full argument list,
// driven through its management port by VpnMgmt, watched by VpnMonitor and
// stopped by VpnProcessKiller. Runs inside drive-env.sh --servers.

#include "DriveFixture.h"
#include "MacToolsNetworkSetup.h"
#include "openvpn_manager.h"
#include "VpnMgmt.h"
#include "VpnMonitor.h"
#include "VpnProcessKiller.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Messages logged since init() cleared the list. Tests search it for secrets that must not be
// logged and for lines that tell which way a stop took.
QStringList g_logLines;
// The handler that was active before captureMessage; each message is passed on to it, so the
// test's normal output stays.
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    g_logLines << text;
    g_previousHandler(type, context, text);
}

// Searches all recorded emissions, not just the latest, so a state that was passed through briefly
// still counts.
bool spyHasState(const QSignalSpy& spy, VpnState state) {
    for (const QList<QVariant>& arguments : spy) {
        if (arguments.value(0).value<VpnState>() == state) {
            return true;
        }
    }
    return false;
}

// Looks at the recorded states first, so one that came before the call returns at once. qWait
// keeps the event loop running, without which the sockets and signals under test would stand
// still. The last look catches a state that arrived during the final wait.
bool waitForState(const QSignalSpy& spy, VpnState state, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!spyHasState(spy, state) && !deadline.hasExpired()) {
        QTest::qWait(50);
    }
    return spyHasState(spy, state);
}

// Polls the process rather than a signal, as openvpn ends some time after the stop was asked for;
// the event loop keeps running meanwhile.
bool waitUntilNotRunning(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (openvpn_manager::isRunning() && !deadline.hasExpired()) {
        QTest::qWait(200);
    }
    return !openvpn_manager::isRunning();
}

const quint16 kPort = openvpn_manager::kManagementPort;

} // namespace

// Each test function and data row gets fresh folders from init() and loses them in cleanup(). The
// accounts and the message handler are set once, in initTestCase(), for the whole run.
class TestVpnDrive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void connectsAndStops_data();
    void connectsAndStops();
    void wrongPasswordGivesAuthFailed();
    void impostorOnManagementPortGetsNothing();
    void killerStopsThroughManagementPort();
    void killerStopsByPidWithoutManagementPort();

private:
    drive::AppDirs* m_dirs = nullptr;
    QString m_kextRecord;
};

void TestVpnDrive::initTestCase() {
    QVERIFY2(!qEnvironmentVariable("VPN_DRIVE_ACCOUNTS").isEmpty(), "run through drive-env.sh");
    g_previousHandler = qInstallMessageHandler(captureMessage);
    // Bob's password reads se cr"et\x y once C++ has resolved the escapes. Blank, quote and
    // backslash each need care when the password is sent as a quoted word over the management
    // port.
    QVERIFY(drive::setAccounts({{"alice", "secret"}, {"bob", "se cr\"et\\x y"}}));
}

void TestVpnDrive::init() {
    m_dirs = new drive::AppDirs;
    QVERIFY(m_dirs->make());
    // Placed beside the app and data folders, outside both. The file doesn't exist until the
    // driver load is recorded.
    m_kextRecord = m_dirs->root.filePath("kextload.record");
    qputenv("CORVASHELM_KEXTLOAD_RECORD", QFile::encodeName(m_kextRecord));
    // The kextload stand-in records the driver load: the macOS-tool form runs it.
    static platform::MacToolsNetworkSetup kextTools;
    // Only the address is handed over, so the object is static and outlives each test function.
    platform::NetworkSetup::setInstance(&kextTools);
    g_logLines.clear();
}

// An openvpn left by a failed test is stopped before its folder goes; otherwise it would keep the
// management port from the next test.
void TestVpnDrive::cleanup() {
    if (openvpn_manager::isRunning()) {
        VpnProcessKiller killer(false);
        QSignalSpy finished(&killer, &VpnProcessKiller::killAttemptFinish);
        killer.killOpenVpnProcess("127.0.0.1", kPort);
        finished.wait(15000);
    }
    delete m_dirs;
    m_dirs = nullptr;
}

void TestVpnDrive::connectsAndStops_data() {
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("gateway");
    QTest::newRow("encrypted, port 1195") << true << "alice"
                                          << "secret"
                                          << "10.8.0.1";
    QTest::newRow("unencrypted, port 1196, blank quote backslash") << false << "bob"
                                                                   << "se cr\"et\\x y"
                                                                   << "10.8.1.1";
}

// Follows one connection from start to end. The spies are in place before openvpn starts, so early
// signals are not missed, and the files and log lines are checked only after the process has
// ended.
void TestVpnDrive::connectsAndStops() {
    QFETCH(bool, encrypted);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, gateway);

    VpnMonitor monitor;
    QSignalSpy started(&monitor, &VpnMonitor::vpnStarted);
    QSignalSpy stopped(&monitor, &VpnMonitor::vpnStopped);
    // Watching begins while nothing runs, so that the start of openvpn is seen as a change.
    monitor.start();

    VpnMgmt mgmt;
    QSignalSpy states(&mgmt, &VpnMgmt::vpnState);
    QSignalSpy up(&mgmt, &VpnMgmt::tunnelUp);
    QSignalSpy down(&mgmt, &VpnMgmt::tunnelDown);
    QSignalSpy stats(&mgmt, &VpnMgmt::vpnStatisticsReceived);
    QSignalSpy failed(&mgmt, &VpnMgmt::connectionToVpnProcessFailed);
    // Stopping a client that has no connection must leave it usable for the start below.
    mgmt.stop();
    mgmt.setAuth(user, password);

    QCOMPARE(openvpn_manager::start("127.0.0.1", encrypted), 0);
    // Kept for the end of the test, where the log is searched for it.
    const QString managementPassword = openvpn_manager::managementPassword();
    QVERIFY(!managementPassword.isEmpty());
    // wait() only counts a signal that comes during the wait; the count covers one that came
    // earlier.
    QVERIFY(started.wait(10000) || started.count() == 1);
    mgmt.start("127.0.0.1", kPort);

    QVERIFY2(waitForState(states, VpnState::Connected, 30000), qPrintable(m_dirs->data));
    QTRY_COMPARE_WITH_TIMEOUT(up.count(), 1, 10000);
    QCOMPARE(up.at(0).at(0).toString(), gateway);
    QVERIFY(!spyHasState(states, VpnState::ConnectedWithErrors));
    QVERIFY(failed.isEmpty());

    // Counters come only on request: one call, one signal.
    mgmt.getVpnStatistics();
    QTRY_COMPARE_WITH_TIMEOUT(stats.count(), 1, 10000);
    const VpnStatistic counters = stats.at(0).at(0).value<VpnStatistic>();
    QVERIFY(counters.bytesRead > 0);
    QVERIFY(counters.bytesWritten > 0);

    mgmt.vpnStop();
    // The waits go from the reported state to the tunnel, then the process, then the monitor, each
    // with a limit of its own, so a failure shows which stage hung.
    QVERIFY(waitForState(states, VpnState::Exited, 15000));
    QTRY_COMPARE_WITH_TIMEOUT(down.count(), 1, 10000);
    QVERIFY(waitUntilNotRunning(15000));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
    QCOMPARE(started.count(), 1);
    mgmt.stop();
    // openvpn closing its end after an ordered stop must not be reported as a failed connection.
    QVERIFY(failed.isEmpty());

    // Each script writes its kind, a blank and its arguments, so "up " and "down " show that
    // openvpn ran both.
    QVERIFY(m_dirs->scriptsLog().contains("up "));
    QVERIFY(m_dirs->scriptsLog().contains("down "));
    QFile record(m_kextRecord);
    QVERIFY(record.open(QIODevice::ReadOnly));
    // Comparing the whole file also shows that the driver was loaded just once; a second load
    // would add a line.
    QCOMPARE(QString::fromUtf8(record.readAll()), paths::KERNEL_MODULE_DIR + " -q\n");
    QVERIFY(QFileInfo(paths::OPENVPN_LOG_FILE).size() > 0);

    const QString allLines = g_logLines.join('\n');
    QVERIFY(!allLines.contains(password));
    QVERIFY(!allLines.contains(managementPassword));
}

void TestVpnDrive::wrongPasswordGivesAuthFailed() {
    VpnMgmt mgmt;
    QSignalSpy states(&mgmt, &VpnMgmt::vpnState);
    mgmt.setAuth("alice", "wrong");
    QCOMPARE(openvpn_manager::start("127.0.0.1", true), 0);
    mgmt.start("127.0.0.1", kPort);
    QVERIFY(waitForState(states, VpnState::AuthFailed, 30000));
    QVERIFY(!spyHasState(states, VpnState::Connected));
    // The test sends no stop here: openvpn must end after the refused login by itself or through
    // VpnMgmt.
    QVERIFY(waitUntilNotRunning(15000));
    mgmt.stop();
}

void TestVpnDrive::impostorOnManagementPortGetsNothing() {
    // A local process holds the management port before openvpn starts and
    // plays openvpn, password exchange included. openvpn cannot bind the port
    // and ends, which may already have taken the management password away:
    // the impostor takes any answer, or none.
    QTcpServer impostor;
    QVERIFY(impostor.listen(QHostAddress("127.0.0.1"), kPort));
    QByteArray received;
    QList<QTcpSocket*> peers;
    connect(&impostor, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* peer = impostor.nextPendingConnection();
        peers << peer;
        connect(peer, &QTcpSocket::readyRead, this,
                [&received, peer] { received += peer->readAll(); });
        // The whole exchange goes out in one piece, before the client has sent anything: the
        // password prompt, its acceptance, the greeting and the request for the account.
        peer->write("ENTER PASSWORD:SUCCESS: password is correct\r\n>INFO:OpenVPN Management "
                    "Interface Version 5 -- type 'help' for more info\r\n>PASSWORD:Need 'Auth' "
                    "username/password\r\n");
    });

    VpnMgmt mgmt;
    mgmt.setAuth("alice", "secret");
    // The result is left unchecked, since openvpn may fail on the taken port before or after
    // start() returns.
    openvpn_manager::start("127.0.0.1", true);
    mgmt.start("127.0.0.1", kPort);
    // Proves that the client talks to this server. Without it the checks below would also pass if
    // no connection had been made.
    QTRY_VERIFY_WITH_TIMEOUT(received.contains("state on 1"), 15000);
    QTest::qWait(3000); // time for the credential answer and its one resend
    mgmt.stop();
    QVERIFY(!received.contains("alice"));
    QVERIFY(!received.contains("secret"));
    // The command word is searched for as well, so a credential answer shows even if its values
    // are written in another form.
    QVERIFY(!received.contains("username"));
    QVERIFY(waitUntilNotRunning(15000));
}

void TestVpnDrive::killerStopsThroughManagementPort() {
    // openvpn waits for its credentials on the management port.
    QCOMPARE(openvpn_manager::start("127.0.0.1", true), 0);
    QVERIFY(openvpn_manager::isRunning());
    // With true the killer deletes itself once it has finished, so it must be on the heap; the spy
    // on destroyed() checks that it does.
    VpnProcessKiller* killer = new VpnProcessKiller(true);
    QSignalSpy finished(killer, &VpnProcessKiller::killAttemptFinish);
    QSignalSpy destroyed(killer, &QObject::destroyed);
    killer->killOpenVpnProcess("127.0.0.1", kPort);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    // The list is searched for a whole line, so the text must match the logged one letter for
    // letter, spelling included. It tells the stop by socket from the one by process id.
    QVERIFY(g_logLines.contains("VpnProcessKiller: OpenVPN process stoped by socket"));
    // No waiting here: when the killer reports success, the process must already be gone.
    QVERIFY(!openvpn_manager::isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(destroyed.count(), 1, 5000);
}

void TestVpnDrive::killerStopsByPidWithoutManagementPort() {
    // A management client already holds openvpn's one management connection.
    VpnMgmt mgmt;
    QCOMPARE(openvpn_manager::start("127.0.0.1", true), 0);
    mgmt.start("127.0.0.1", kPort);
    // This line shows that openvpn has asked the first client for the account. Only then is its
    // one connection surely taken and the killer left without an answer on the port.
    QTRY_VERIFY_WITH_TIMEOUT(
        g_logLines.contains("VpnMgmt: Cannot set username/password: dont have yet"), 15000);
    VpnProcessKiller killer(false);
    QSignalSpy finished(&killer, &VpnProcessKiller::killAttemptFinish);
    killer.killOpenVpnProcess("127.0.0.1", kPort);
    // The killer has to give up on the port and turn to the process id within this time.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(g_logLines.contains("VpnProcessKiller: OpenVPN process killed by PID"));
    QVERIFY(!openvpn_manager::isRunning());
    mgmt.stop();
}

QTEST_GUILESS_MAIN(TestVpnDrive)
#include "test_vpn_drive.moc"
