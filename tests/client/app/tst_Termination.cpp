// The road to the application's end, in this process: a connected VPN (the
// engine with its stand-in OpenVPN client, through the real sudo) is stopped
// once and the application ends 3 s later, or when a stop that still runs has
// ended, whatever that stop did; when the VPN stays on the user is told, and
// what stays stored lets the next start end the run. The launcher is told to
// quit, whatever became of it. A launch ends the run an earlier start left.
#include "AppDelegate.h"
#include "AppStorageManager.h"
#include "AppTestBundle.h"
#include "LocalString.h"
#include "NotificationService.h"
#include "StandInStops.h"
#include "VpnStopNotice.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

using namespace apptest;

namespace {

// The parent of process pid, 0 when it is gone.
qint64 parentOf(qint64 pid) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

// Processes whose command name is the given one (the test namespace holds
// only ours). A child of a process of the same name is left out: the shell
// stand-in's subshell carries its name for a moment before it runs a command.
QList<qint64> processesNamed(const QByteArray& name) {
    const auto named = [&name](qint64 pid) {
        return readFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == name;
    };
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && named(pid) && !named(parentOf(pid))) {
            found.append(pid);
        }
    }
    return found;
}

} // namespace

class TestTermination : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void quitByState_data();
    void quitByState();
    void quitByStopOutcome_data();
    void quitByStopOutcome();
    void secondQuitWhileWaitingEndsOnce();
    void launchEndsTheRunOfAnEarlierStart_data();
    void launchEndsTheRunOfAnEarlierStart();
    void launcherMissing();
    void launcherEndedEarly();

private:
    void launch();
    void connectVpn(const QString& script, ZRVPNStatus until);
    // After an end: what stays stored, one stop, the user told when the VPN
    // stays on, the launcher told to quit.
    void checkTheEnd(int stateAtEnd, int stopsBefore);
    QString lastPidFile() const {
        return PrivateHome::dataFolder() + QStringLiteral("/openvpn.last_pid");
    }
    // The case's stand-in clients end on their stop once this file is there.
    QString releasePath() const { return m_control->path() + QStringLiteral("/release"); }
    // How the stand-in's "--stop" fails: "refuse", "hang", "slow"; empty for its own way.
    void setStopFailure(const QByteArray& failure) {
        QVERIFY(standin::StopSwitch(m_bundle->resources()).set(failure));
    }
    // Lets every held "--stop" act and waits for their end (the engine's watch included).
    bool releaseStops() {
        return standin::StopSwitch(m_bundle->resources()).releaseAll([] {
            return ZRVPNManager::sharedManager()->stopCommandLingers();
        });
    }
    int stopCommandEnds() const {
        return m_log.count("All OpenVPN connections have been disconnected") +
               m_log.count("Failed to disconnect OpenVPN connections.") +
               m_log.count("Error while executing sudo command");
    }
    // Whether the user was told that the VPN stays on, by the notice of `road`.
    bool told(VpnStopNotice::Road road) const {
        const QString text = LocalString::forKey(VpnStopNotice::textKey(road));
        for (const NotificationService::Call& call : m_notifications->calls()) {
            if (call.body == text) {
                return m_log.contains("|VPN| The VPN could not be turned off: " + text);
            }
        }
        return false;
    }

    PrivateHome m_home;
    QScopedPointer<AppTestBundle> m_bundle;
    QScopedPointer<AppDelegate> m_delegate;
    QScopedPointer<QTemporaryDir> m_control;
    QScopedPointer<NotificationService> m_notifications;
    QList<int> m_states;
    int m_exits = 0;
    int m_statesAtExit = -1;
    int m_storedAtExit = -1;
    LogLines m_log;
};

void TestTermination::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    // Tests in this process hear the engine's states on the main thread.
    // A report of the main thread is heard before the next step of the road.
    ZRVPNManager::sharedManager()->setOnConnectionStateChange([this](int state) {
        QMetaObject::invokeMethod(
            this, [this, state] { m_states.append(state); }, Qt::AutoConnection);
    });
}

void TestTermination::init() {
    m_control.reset(new QTemporaryDir);
    m_notifications.reset(new NotificationService({QStringLiteral("body")}));
    QVERIFY(m_notifications->start());
    m_bundle.reset(new AppTestBundle());
    QVERIFY(m_bundle->installClient(
        QStringLiteral(VPN_SOURCE_DIR "/tests/client/engine/stand-in-ovpncli")));
    AppStorageManager::sharedManager()->storeVPNCredentials(QStringLiteral("user-7"),
                                                            QStringLiteral("pass-7"));
    AppStorageManager::sharedManager()->storeVPNStatus(ZRVPNStatusDisconnected);
    AppStorageManager::sharedManager()->storeNotFirstRun(false);
    QVERIFY(QDir().mkpath(PrivateHome::dataFolder()));
    QVERIFY(writeFile(lastPidFile(), "4242\n"));
    m_states.clear();
    m_exits = 0;
    m_statesAtExit = -1;
    m_storedAtExit = -1;
    m_log.clear();
}

void TestTermination::cleanup() {
    m_delegate.reset();
    closeLeftAlerts();
    writeFile(releasePath(), "");
    QVERIFY(releaseStops());
    ZRVPNManager::sharedManager()->stopVPNConnectionAndWait();
    QVERIFY(!ZRVPNManager::sharedManager()->earlierRunMayBeAlive());
    QTRY_VERIFY_WITH_TIMEOUT(processesNamed("ovpncli").isEmpty(), 60000);
    QTest::qWait(50);
    m_bundle.reset();
    m_notifications.reset();
    AppStorageManager::sharedManager()->removeVpnCredentials();
}

void TestTermination::launch() {
    m_delegate.reset(new AppDelegate);
    m_delegate->setProcessExit([this] {
        ++m_exits;
        m_statesAtExit = m_states.size();
        m_storedAtExit = AppStorageManager::sharedManager()->getVPNStatus();
    });
    m_delegate->setLinkOpener([](const QUrl&) { return true; });
    bool finished = false;
    QObject::connect(m_delegate.data(), &AppDelegate::launchFinished,
                     [&finished] { finished = true; });
    m_delegate->applicationDidFinishLaunching({m_bundle->executable()}, false);
    // The last steps follow the window's first paint.
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 10000));
}

void TestTermination::connectVpn(const QString& script, ZRVPNStatus until) {
    ZRVPNManager::sharedManager()->startVPNConnectionWithConfigContent(
        QStringLiteral("client\nauth-user-pass\n") + script, QStringLiteral("Germany"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_states.isEmpty() && m_states.last() == until, 10000);
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), until);
    // The client runs (sudo has started it; sudo's own start is slow on a busy machine).
    QTRY_COMPARE_WITH_TIMEOUT(processesNamed("ovpncli").size(), 1, 30000);
    m_states.clear();
}

void TestTermination::quitByState_data() {
    QTest::addColumn<QString>("script"); // empty: no VPN at all
    QTest::addColumn<int>("state");
    QTest::newRow("disconnected") << QString() << int(ZRVPNStatusDisconnected);
    // A connecting VPN is not stopped on the way out.
    QTest::newRow("connecting") << QStringLiteral("sleep 60\n") << int(ZRVPNStatusConnecting);
}

void TestTermination::quitByState() {
    QFETCH(QString, script);
    QFETCH(int, state);
    launch();
    QTRY_VERIFY_WITH_TIMEOUT(m_bundle->launcherRuns(), 30000);
    if (!script.isEmpty()) {
        connectVpn(script, ZRVPNStatus(state));
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    QCOMPARE(m_delegate->applicationShouldTerminate(), AppDelegate::TerminateNow);
    m_delegate->terminate();
    // At once, inside the request.
    QCOMPARE(m_exits, 1);
    QVERIFY(m_states.isEmpty());
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatus(state));
    QCOMPARE(processesNamed("ovpncli").isEmpty(), script.isEmpty());
    QVERIFY(AppStorageManager::sharedManager()->notFirstRun());
    QTRY_COMPARE_WITH_TIMEOUT(m_bundle->launcherInput(), QByteArray("quit\n"), 30000);
    QVERIFY(!QFileInfo::exists(lastPidFile()));
    QVERIFY(m_log.contains("Removed previous openvpn.last_pid file"));
}

void TestTermination::quitByStopOutcome_data() {
    QTest::addColumn<bool>("sessionEnd");        // the event loop ended from outside, else a Quit
    QTest::addColumn<bool>("duringADisconnect"); // the Disconnect's stop runs already
    QTest::addColumn<QByteArray>("failure");     // "slow" works once the road has begun
    QTest::addColumn<int>("stateAtEnd");
    // SIGTERM, SIGINT, SIGHUP and the update's own end take the Quit's road.
    QTest::newRow("quit, the stop works")
        << false << false << QByteArray() << int(ZRVPNStatusDisconnected);
    QTest::newRow("quit, sudo refuses the stop")
        << false << false << QByteArray("refuse") << int(ZRVPNStatusConnected);
    // It ignores its end and outlives the stop's limit: the application
    // waits for that stop's end, within its bound.
    QTest::newRow("quit, the stop hangs")
        << false << false << QByteArray("hang") << int(ZRVPNStatusConnected);
    QTest::newRow("session's end, sudo refuses the stop")
        << true << false << QByteArray("refuse") << int(ZRVPNStatusConnected);
    QTest::newRow("session's end, the stop hangs")
        << true << false << QByteArray("hang") << int(ZRVPNStatusConnected);
    QTest::newRow("quit during a slow disconnect")
        << false << true << QByteArray("slow") << int(ZRVPNStatusDisconnected);
    QTest::newRow("quit during a hanging disconnect")
        << false << true << QByteArray("hang") << int(ZRVPNStatusConnected);
    QTest::newRow("session's end during a slow disconnect")
        << true << true << QByteArray("slow") << int(ZRVPNStatusDisconnected);
}

// Quit (or the session's end) while connected: one stop, and the end 3 s
// later or at that stop's end, whatever it did; during the Disconnect's stop,
// no stop of its own and the end at that stop's end. When the VPN stays on
// the user is told before the end, and the run's own state stays stored
// (never 5) for the next start.
void TestTermination::quitByStopOutcome() {
    QFETCH(bool, sessionEnd);
    QFETCH(bool, duringADisconnect);
    QFETCH(QByteArray, failure);
    QFETCH(int, stateAtEnd);
    launch();
    QTRY_VERIFY_WITH_TIMEOUT(m_bundle->launcherRuns(), 30000);
    connectVpn(QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n").arg(releasePath()),
               ZRVPNStatusConnected);
    if (QTest::currentTestFailed()) {
        return;
    }
    // The run ends when the stop comes only where that stop works.
    if (failure.isEmpty() || failure == "slow") {
        QVERIFY(writeFile(releasePath(), ""));
    }
    setStopFailure(failure);
    const int stopsBefore = stopCommandEnds();
    if (duringADisconnect) {
        // Disconnect, as the main panel's button does.
        ZRVPNManager::sharedManager()->stopVPNConnection();
        QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnecting);
        QTRY_COMPARE_WITH_TIMEOUT(standin::stopCommandsRunning().size(), 1, 30000);
    }

    QElapsedTimer sinceQuit;
    sinceQuit.start();
    if (sessionEnd) {
        if (failure == "slow") {
            // The stop acts once the session's end waits for it.
            QTimer::singleShot(0, this, [this] { releaseStops(); });
        }
        // Returns once the stop has ended: no event loop runs any more.
        m_delegate->terminateAtSessionEnd();
        QVERIFY(m_delegate->hasTerminated());
        m_storedAtExit = AppStorageManager::sharedManager()->getVPNStatus();
    } else {
        m_delegate->terminate();
        // A stop runs (5 is reported inside it); the application waits.
        QCOMPARE(m_exits, 0);
        QVERIFY(!m_delegate->hasTerminated());
        QTRY_VERIFY_WITH_TIMEOUT(m_states.contains(ZRVPNStatusDisconnecting), 30000);
        QCOMPARE(m_bundle->launcherInput(), QByteArray());
        if (failure == "slow") {
            QVERIFY(releaseStops());
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_exits, 1, ZRVPNManager::StopLimitMs + 30000);
        QCOMPARE(m_states.first(), int(ZRVPNStatusDisconnecting));
        // The stop's outcome was reported before the application ended.
        QVERIFY(m_statesAtExit >= 2);
        QCOMPARE(m_states.at(m_statesAtExit - 1), stateAtEnd);
        if (!duringADisconnect) {
            // The delay is a timer's: it never fires early; the request 3 s
            // later waits for a stop that still runs.
            QVERIFY(sinceQuit.elapsed() >= AppDelegate::TerminateAgainDelayMs);
            QCOMPARE(m_log.count("|AppDelegate| applicationShouldTerminate"),
                     failure == "hang" ? 3 : 2);
        }
    }
    // It ended at the stop's end, not before.
    const int stopEnd = qMax(m_log.indexOf("All OpenVPN connections have been disconnected"),
                             qMax(m_log.indexOf("Failed to disconnect OpenVPN connections."),
                                  m_log.indexOf("Error while executing sudo command")));
    QVERIFY(stopEnd >= 0);
    QVERIFY(stopEnd < m_log.indexOf("|VPN| Close service. BEGIN"));
    checkTheEnd(stateAtEnd, stopsBefore);
}

void TestTermination::checkTheEnd(int stateAtEnd, int stopsBefore) {
    QCOMPARE(m_storedAtExit, stateAtEnd);
    // One stop per Quit.
    QCOMPARE(stopCommandEnds(), stopsBefore + 1);
    const bool staysOn = stateAtEnd != ZRVPNStatusDisconnected;
    QTRY_COMPARE_WITH_TIMEOUT(told(VpnStopNotice::Road::Quit), staysOn, 30000);
    if (staysOn) {
        QCOMPARE(standin::clientsRunning().size(), 1);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(standin::clientsRunning().isEmpty(), 30000);
        QCOMPARE(m_notifications->callCount(), 0);
    }
    QVERIFY(AppStorageManager::sharedManager()->notFirstRun());
    QTRY_COMPARE_WITH_TIMEOUT(m_bundle->launcherInput(), QByteArray("quit\n"), 30000);
    QVERIFY(!QFileInfo::exists(lastPidFile()));
}

void TestTermination::secondQuitWhileWaitingEndsOnce() {
    launch();
    connectVpn(QStringLiteral("say CONNECTED\nsleep 60\n"), ZRVPNStatusConnected);
    if (QTest::currentTestFailed()) {
        return;
    }
    m_delegate->terminate();
    QTRY_VERIFY_WITH_TIMEOUT(m_states.contains(ZRVPNStatusDisconnecting), 30000);
    // The user quits again (or a SIGTERM comes) while the application waits.
    QCOMPARE(m_delegate->applicationShouldTerminate(), AppDelegate::TerminateLater);
    m_delegate->terminate();
    QCOMPARE(m_exits, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_exits, 1, 20000);
    QCOMPARE(m_states.count(ZRVPNStatusDisconnecting), 1);
    QTest::qWait(AppDelegate::TerminateAgainDelayMs + 500);
    QCOMPARE(m_exits, 1);
    QCOMPARE(m_log.count("|VPN| Close service. BEGIN"), 1);
}

void TestTermination::launchEndsTheRunOfAnEarlierStart_data() {
    QTest::addColumn<QByteArray>("failure");
    QTest::addColumn<int>("stateAfter");
    QTest::newRow("the stop works") << QByteArray() << int(ZRVPNStatusDisconnected);
    QTest::newRow("sudo refuses the stop") << QByteArray("refuse") << int(ZRVPNStatusConnected);
}

// A launch after an earlier start that left its VPN connected (it was killed,
// say) ends that run first; when that fails the user is told, and the state
// is not "disconnected".
void TestTermination::launchEndsTheRunOfAnEarlierStart() {
    QFETCH(QByteArray, failure);
    QFETCH(int, stateAfter);
    QVERIFY(writeFile(m_control->path() + QStringLiteral("/earlier.ovpn"),
                      "say CONNECTED\nsleep 120\n"));
    QProcess earlier;
    earlier.setProcessChannelMode(QProcess::MergedChannels);
    earlier.start(QStringLiteral("/usr/bin/sudo"),
                  {QStringLiteral("-n"), m_bundle->resources() + QStringLiteral("/ovpncli"),
                   m_control->path() + QStringLiteral("/earlier.ovpn")});
    QVERIFY(earlier.waitForStarted(60000));
    QVERIFY(QTest::qWaitFor([&] { return earlier.readAll().contains("CONNECTED"); }, 60000));
    AppStorageManager::sharedManager()->storeVPNStatus(ZRVPNStatusConnected);
    setStopFailure(failure);

    launch();
    QTRY_VERIFY_WITH_TIMEOUT(m_states.size() >= 2, ZRVPNManager::StopLimitMs + 30000);
    QCOMPARE(m_states.mid(0, 2), (QList<int>{ZRVPNStatusDisconnecting, stateAfter}));
    QCOMPARE(int(AppStorageManager::sharedManager()->getVPNStatus()), stateAfter);
    const bool staysOn = stateAfter != ZRVPNStatusDisconnected;
    QTRY_COMPARE_WITH_TIMEOUT(told(VpnStopNotice::Road::EarlierStart), staysOn, 30000);
    QCOMPARE(ZRVPNManager::sharedManager()->earlierRunMayBeAlive(), staysOn);
    if (staysOn) {
        QCOMPARE(earlier.state(), QProcess::Running);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(earlier.state(), QProcess::NotRunning, 60000);
    }
}

void TestTermination::launcherMissing() {
    m_bundle->removeLauncher();
    launch();
    QCOMPARE(m_log.count("|VPN| Run service. DONE with error: 'Launcher running failed with "
                         "error: 'The file \u201cquillonboot\u201d couldn\u2019t be opened because "
                         "there is no such file.'.'."),
             1);
    QVERIFY(!m_log.contains("|VPN| Run service. DONE.")); // only the fault
    m_delegate->terminate();
    QCOMPARE(m_exits, 1);
    // "quit" still goes into the pipe, and the clean-up still runs.
    QVERIFY(m_log.contains("|VPN| Close service. DONE."));
    QVERIFY(!m_log.contains("fatal error"));
    QVERIFY(!QFileInfo::exists(lastPidFile()));
}

void TestTermination::launcherEndedEarly() {
    m_bundle->setLauncher(kEndingLauncher);
    launch();
    QTRY_VERIFY_WITH_TIMEOUT(m_log.contains("|VPN| The launcher has ended (exit code 1)"), 30000);
    m_delegate->terminate();
    // The write fails, is told, and the end goes on (no SIGPIPE ended this process).
    QCOMPARE(m_log.count("|VPN| Close service. DONE with fatal error: 'Broken pipe'."), 1);
    QCOMPARE(m_exits, 1);
    QVERIFY(!QFileInfo::exists(lastPidFile()));
    QVERIFY(AppStorageManager::sharedManager()->notFirstRun());
}

QTEST_MAIN(TestTermination)
#include "tst_Termination.moc"
