// The road to the application's end, in this process: a connected VPN (the
// engine with its stand-in OpenVPN client, through the real sudo) is stopped
// first and the application ends about 3 s later; the launcher is told to
// quit, whatever became of it.
#include "AppDelegate.h"
#include "AppStorageManager.h"
#include "AppTestBundle.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include <QElapsedTimer>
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
    void quitWhileConnectedStopsFirstAndEndsLater();
    void secondQuitWhileWaitingEndsOnce();
    void launcherMissing();
    void launcherEndedEarly();

private:
    void launch();
    void connectVpn(const QString& script, ZRVPNStatus until);
    QString lastPidFile() const {
        return PrivateHome::dataFolder() + QStringLiteral("/openvpn.last_pid");
    }

    PrivateHome m_home;
    QScopedPointer<AppTestBundle> m_bundle;
    QScopedPointer<AppDelegate> m_delegate;
    QList<int> m_states;
    int m_exits = 0;
    int m_statesAtExit = -1;
    LogLines m_log;
};

void TestTermination::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    // Tests in this process hear the engine's states on the main thread.
    ZRVPNManager::sharedManager()->setOnConnectionStateChange([this](int state) {
        QMetaObject::invokeMethod(
            this, [this, state] { m_states.append(state); }, Qt::QueuedConnection);
    });
}

void TestTermination::init() {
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
    m_log.clear();
}

void TestTermination::cleanup() {
    m_delegate.reset();
    closeLeftAlerts();
    ZRVPNManager::sharedManager()->stopVPNConnectionAndWait();
    QTRY_VERIFY_WITH_TIMEOUT(processesNamed("ovpncli").isEmpty(), 10000);
    QTest::qWait(50);
    m_bundle.reset();
    AppStorageManager::sharedManager()->removeVpnCredentials();
}

void TestTermination::launch() {
    m_delegate.reset(new AppDelegate);
    m_delegate->setProcessExit([this] {
        ++m_exits;
        m_statesAtExit = m_states.size();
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

void TestTermination::quitWhileConnectedStopsFirstAndEndsLater() {
    launch();
    QTRY_VERIFY_WITH_TIMEOUT(m_bundle->launcherRuns(), 30000);
    connectVpn(QStringLiteral("say CONNECTED\nsleep 60\n"), ZRVPNStatusConnected);
    if (QTest::currentTestFailed()) {
        return;
    }

    QElapsedTimer sinceQuit;
    sinceQuit.start();
    m_delegate->terminate();
    // The stop has begun (5 is reported inside it); the application waits.
    QCOMPARE(m_exits, 0);
    QVERIFY(!m_delegate->hasTerminated());
    QTRY_VERIFY_WITH_TIMEOUT(m_states.contains(ZRVPNStatusDisconnecting), 30000);
    QCOMPARE(m_bundle->launcherInput(), QByteArray());

    QTRY_COMPARE_WITH_TIMEOUT(m_exits, 1, 20000);
    // The delay is a timer's: it never fires early.
    QVERIFY(sinceQuit.elapsed() >= AppDelegate::TerminateAgainDelayMs);
    // Stopped before the end: 5, then 1, both reported before the application ended.
    QVERIFY(m_statesAtExit >= 2);
    QCOMPARE(m_states.first(), int(ZRVPNStatusDisconnecting));
    QCOMPARE(m_states.at(m_statesAtExit - 1), int(ZRVPNStatusDisconnected));
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnected);
    QTRY_VERIFY_WITH_TIMEOUT(processesNamed("ovpncli").isEmpty(), 10000);
    QVERIFY(AppStorageManager::sharedManager()->notFirstRun());
    QTRY_COMPARE_WITH_TIMEOUT(m_bundle->launcherInput(), QByteArray("quit\n"), 30000);
    QVERIFY(!QFileInfo::exists(lastPidFile()));
    QCOMPARE(m_log.count("|AppDelegate| applicationShouldTerminate"), 2);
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
