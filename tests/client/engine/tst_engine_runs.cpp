// The engine's runs one after another, as the screens see them: a start never
// runs a second client beside an earlier one, the screens get the states in
// the order the engine stored them whichever thread reported them, a
// disconnect that fails leaves the run it could not end on the screens, and
// all of it works in a session without a runtime folder. Through the real
// sudo, with the stand-in ovpncli, whose runs are one per user as ovpncli's are.
#include "AppStorageManager.h"
#include "EngineFixture.h"
#include "TemporaryDirectory.h"
#include "VpnEngineLink.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

using namespace enginetest;

namespace {

// The states as the screens get them: VpnEngineLink's signal, on the main thread.
class ScreenStates : public QObject {
public:
    ScreenStates() {
        connect(VpnEngineLink::shared(), &VpnEngineLink::stateChanged, this, [this](int state) {
            m_states.append(state);
            m_allOnMain =
                m_allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }
    QList<int> states() const { return m_states; }
    bool allOnMain() const { return m_allOnMain; }
    void clear() { m_states.clear(); }
    bool waitFor(const QList<int>& states, int timeoutMs = 60000) {
        return QTest::qWaitFor([&] { return m_states.size() >= states.size(); }, timeoutMs) &&
               m_states == states;
    }

private:
    QList<int> m_states;
    bool m_allOnMain = true;
};

int modeOf(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestEngineRuns : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void disconnectThenConnectAtOnce_data();
    void disconnectThenConnectAtOnce();
    void statesFromBothThreadsKeepTheEnginesOrder();
    void failedDisconnectKeepsTheRun_data();
    void failedDisconnectKeepsTheRun();
    void startWaitingOnARunThatStaysIsDropped();
    void connectsWithoutRuntimeFolder();

private:
    QString dir() const { return platform::TemporaryDirectory::path(); }
    QStringList engineFiles() const {
        // In the order of their names, case ignored.
        return QDir(dir()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    bool everyClientEndHandled() const {
        return m_log.count(QStringLiteral("OpenVPN process terminated with exit code:")) ==
               m_log.count(QStringLiteral("OpenVPN process started with sudo."));
    }
    // The lines that show a client start and a client end, in order: "start", "end".
    QStringList startsAndEnds() const {
        QStringList order;
        for (const QString& line : m_log.lines()) {
            if (line.contains(QLatin1String("OpenVPN process started with sudo."))) {
                order.append(QStringLiteral("start"));
            } else if (line.contains(QLatin1String("OpenVPN process terminated"))) {
                order.append(QStringLiteral("end"));
            }
        }
        return order;
    }

    // How the stand-in's "--stop" fails: "refuse", "hang"; empty for its own way.
    void setStopFailure(const QByteArray& failure) {
        const QString path = m_bundle->resources() + QStringLiteral("/stand-in-stop");
        QFile::remove(path);
        if (!failure.isEmpty()) {
            QVERIFY(writeFile(path, failure));
        }
    }
    int stopCommandEnds() const {
        return m_log.count(QStringLiteral("All OpenVPN connections have been disconnected")) +
               m_log.count(QStringLiteral("Failed to disconnect OpenVPN connections.")) +
               m_log.count(QStringLiteral("Error while executing sudo command"));
    }

    ZRVPNManager* m_engine = nullptr;
    QScopedPointer<TestBundle> m_bundle;
    QScopedPointer<ScreenStates> m_screen;
    // Where a case lets its stand-in clients go on ("endwhen", "await").
    QScopedPointer<QTemporaryDir> m_control;
    LogCapture m_log;
    QByteArray m_runtime;
};

void TestEngineRuns::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    m_engine = ZRVPNManager::sharedManager();
    m_runtime = qgetenv("XDG_RUNTIME_DIR");
}

void TestEngineRuns::init() {
    m_bundle.reset(new TestBundle());
    QVERIFY(m_bundle->installClient(
        QStringLiteral(VPN_SOURCE_DIR "/tests/client/engine/stand-in-ovpncli")));
    AppStorageManager::sharedManager()->storeVPNCredentials(QStringLiteral("user-9"),
                                                            QStringLiteral("pass-9"));
    m_screen.reset(new ScreenStates);
    m_control.reset(new QTemporaryDir);
}

void TestEngineRuns::cleanup() {
    m_engine->setOnConnectionStateChange(nullptr);
    // A case that failed half-way lets its clients end.
    setStopFailure(QByteArray());
    writeFile(m_control->path() + QStringLiteral("/release"), "");
    m_engine->stopVPNConnection();
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 60000));
    QVERIFY(QTest::qWaitFor([&] { return everyClientEndHandled(); }, 60000));
    // The last signals of this case reach nothing of the next.
    QTest::qWait(0);
    m_screen.reset();
    m_control.reset();
    m_bundle.reset();
    qputenv("XDG_RUNTIME_DIR", m_runtime);
}

void TestEngineRuns::disconnectThenConnectAtOnce_data() {
    QTest::addColumn<int>("endSeconds"); // how long the first client takes to end
    QTest::addColumn<bool>("stopSucceeds");
    QTest::addColumn<QList<int>>("screens");
    // Its openvpn, routes and DNS go first; the stop's command waits for that.
    QTest::newRow("a second to end")
        << 1 << true
        << QList<int>{ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected, ZRVPNStatusConnecting,
                      ZRVPNStatusConnected};
    // Longer than the stop's command waits (10 s), with room for a slow sudo
    // on both sides: the stop fails, the run is still connected until its
    // client ends, and the start waits for that end.
    QTest::newRow("longer than the stop waits")
        << 14 << false
        << QList<int>{ZRVPNStatusDisconnecting, ZRVPNStatusConnected, ZRVPNStatusDisconnected,
                      ZRVPNStatusConnecting, ZRVPNStatusConnected};
}

void TestEngineRuns::disconnectThenConnectAtOnce() {
    QFETCH(int, endSeconds);
    QFETCH(bool, stopSucceeds);
    QFETCH(QList<int>, screens);
    m_engine->startVPNConnectionWithConfigContent(
        QStringLiteral("slowend %1\nsay CONNECTED\nsleep 60\n").arg(endSeconds),
        QStringLiteral("Peru"));
    QVERIFY(m_screen->waitFor({ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    m_screen->clear();
    const QStringList before = startsAndEnds();
    const int failedBefore = m_log.count(QStringLiteral("ovpncli: stop failed:"));
    const int refusalsBefore = m_log.count(QStringLiteral("run refused"));

    bool stopped = false;
    VpnEngineLink::shared()->stopVPNConnection([&] { stopped = true; });
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 60\n"),
                                                  QStringLiteral("Chile"));
    QVERIFY2(m_screen->waitFor(screens), qPrintable(m_log.lines().join('\n')));
    QVERIFY(stopped);
    QVERIFY(m_screen->allOnMain());
    QCOMPARE(m_log.count(QStringLiteral("ovpncli: stop failed:")),
             failedBefore + (stopSucceeds ? 0 : 1));
    // One client at a time: the first ended before the second started, and
    // the second was not refused for a run still up.
    QCOMPARE(startsAndEnds().mid(before.size()),
             (QStringList{QStringLiteral("end"), QStringLiteral("start")}));
    QVERIFY(m_log.contains(QStringLiteral("Output: Exiting due to signal")));
    QCOMPARE(m_log.count(QStringLiteral("run refused")), refusalsBefore);
    QCOMPARE(processesNamed(QStringLiteral("ovpncli")).size(), 1);
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusConnected);
}

void TestEngineRuns::statesFromBothThreadsKeepTheEnginesOrder() {
    // The output thread's report of "connected" is stored first; its
    // callback is held until the main thread has reported the stop's
    // "disconnecting", so the callbacks come in the other order.
    QSemaphore stopReported;
    QSemaphore connectedRecorded;
    std::atomic<bool> outputReportHeld{false};
    QList<int> callbackOrder;
    std::mutex callbackMutex;
    m_engine->setOnConnectionStateChange([&](int state) {
        const bool onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        if (!onMain && state == ZRVPNStatusConnected) {
            outputReportHeld = true;
            stopReported.tryAcquire(1, 60000);
        }
        {
            std::lock_guard<std::mutex> lock(callbackMutex);
            callbackOrder.append(state);
        }
        if (!onMain && state == ZRVPNStatusConnected) {
            connectedRecorded.release();
        }
        // Released only once "disconnecting" is in the list, so the held
        // report cannot slip in before it; and "disconnected" waits for it.
        if (onMain && state == ZRVPNStatusDisconnecting) {
            stopReported.release();
            connectedRecorded.tryAcquire(1, 60000);
        }
    });
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 60\n"),
                                                  QStringLiteral("Peru"));
    QVERIFY(QTest::qWaitFor([&] { return outputReportHeld.load(); }, 60000));
    bool stopped = false;
    VpnEngineLink::shared()->stopVPNConnection([&] { stopped = true; });
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 60000);
    QVERIFY(QTest::qWaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(callbackMutex);
            return callbackOrder.size() == 4;
        },
        60000));
    {
        std::lock_guard<std::mutex> lock(callbackMutex);
        QCOMPARE(callbackOrder, (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusDisconnecting,
                                            ZRVPNStatusConnected, ZRVPNStatusDisconnected}));
    }
    // The screens got the engine's order, and end where the engine's state is.
    QVERIFY2(m_screen->waitFor({ZRVPNStatusConnecting, ZRVPNStatusConnected,
                                ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected}),
             qPrintable(QStringLiteral("%1").arg(m_screen->states().size())));
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnected);
}

void TestEngineRuns::failedDisconnectKeepsTheRun_data() {
    QTest::addColumn<QByteArray>("failure");
    QTest::newRow("the run does not end within the stop's wait") << QByteArray();
    QTest::newRow("sudo refuses the stop") << QByteArray("refuse");
    QTest::newRow("the stop command does not end") << QByteArray("hang");
}

// The client goes on after the disconnect command has failed: the screens
// never read "disconnected" while it runs, they get its own state back, and
// Disconnect works again.
void TestEngineRuns::failedDisconnectKeepsTheRun() {
    QFETCH(QByteArray, failure);
    const QString release = m_control->path() + QStringLiteral("/release");
    m_engine->startVPNConnectionWithConfigContent(
        QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n").arg(release),
        QStringLiteral("Peru"));
    QVERIFY(m_screen->waitFor({ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    const qint64 client = m_engine->openVPNTask();
    QVERIFY(client > 0);
    m_screen->clear();
    setStopFailure(failure);
    const int commandEndsBefore = stopCommandEnds();
    const int endsBefore = m_log.count(QStringLiteral("OpenVPN process terminated"));

    bool stopped = false;
    VpnEngineLink::shared()->stopVPNConnection([&] { stopped = true; });
    QTRY_VERIFY_WITH_TIMEOUT(stopped, ZRVPNManager::DisconnectTimeoutMs + 60000);
    QCOMPARE(stopCommandEnds(), commandEndsBefore + 1);
    QVERIFY(m_log.contains(QStringLiteral("still runs after the failed disconnect")));
    QVERIFY2(m_screen->waitFor({ZRVPNStatusDisconnecting, ZRVPNStatusConnected}),
             qPrintable(m_log.lines().join('\n')));
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusConnected);
    QCOMPARE(processesNamed(QStringLiteral("ovpncli")).size(), 1);
    QVERIFY(processExists(client));
    // Held again for the next Disconnect.
    QCOMPARE(m_engine->openVPNTask(), client);
    QCOMPARE(readFile(dir() + QStringLiteral("/VPN by Calvenor.pid")), QByteArray::number(client));

    // Disconnect again, and this time the command works: the client ends
    // once the test lets it, then the stop reports its end.
    setStopFailure(QByteArray());
    m_screen->clear();
    stopped = false;
    VpnEngineLink::shared()->stopVPNConnection([&] { stopped = true; });
    QVERIFY(m_screen->waitFor({ZRVPNStatusDisconnecting}));
    QVERIFY(writeFile(release, ""));
    QTRY_VERIFY_WITH_TIMEOUT(stopped, ZRVPNManager::DisconnectTimeoutMs + 60000);
    QVERIFY2(m_screen->waitFor({ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected}),
             qPrintable(m_log.lines().join('\n')));
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 60000));
    QVERIFY(QTest::qWaitFor([&] { return everyClientEndHandled(); }, 60000));
    QCOMPARE(m_log.count(QStringLiteral("OpenVPN process terminated")), endsBefore + 1);
    QCOMPARE(m_screen->states(), (QList<int>{ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected}));
    QCOMPARE(engineFiles(), QStringList());
}

// Connect during a disconnect that fails: the earlier run stays, so the start
// never runs a second client beside it; once its bound is over it is
// dropped, and the screens show the run that is there.
void TestEngineRuns::startWaitingOnARunThatStaysIsDropped() {
    const QString release = m_control->path() + QStringLiteral("/release");
    m_engine->startVPNConnectionWithConfigContent(
        QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n").arg(release),
        QStringLiteral("Peru"));
    QVERIFY(m_screen->waitFor({ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    m_screen->clear();
    setStopFailure("refuse");
    const int startsBefore = m_log.count(QStringLiteral("OpenVPN process started with sudo."));

    VpnEngineLink::shared()->stopVPNConnection();
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 60\n"),
                                                  QStringLiteral("Chile"));
    QVERIFY2(
        QTest::qWaitFor([&] { return m_log.contains(QStringLiteral("has not ended in time")); },
                        ZRVPNManager::DisconnectTimeoutMs + ZRVPNManager::RunEndWaitMs + 60000),
        qPrintable(m_log.lines().join('\n')));
    QVERIFY(m_log.contains(QStringLiteral("the start is dropped")));
    QVERIFY2(
        m_screen->waitFor({ZRVPNStatusDisconnecting, ZRVPNStatusConnected, ZRVPNStatusConnected}),
        qPrintable(m_log.lines().join('\n')));
    QCOMPARE(m_log.count(QStringLiteral("OpenVPN process started with sudo.")), startsBefore);
    QCOMPARE(processesNamed(QStringLiteral("ovpncli")).size(), 1);

    // The run's own end is reported as any end, and nothing starts after it.
    QVERIFY(writeFile(release, ""));
    QVERIFY(m_screen->waitFor({ZRVPNStatusDisconnecting, ZRVPNStatusConnected, ZRVPNStatusConnected,
                               ZRVPNStatusDisconnected}));
    QVERIFY(QTest::qWaitFor([&] { return everyClientEndHandled(); }, 60000));
    QCOMPARE(m_log.count(QStringLiteral("OpenVPN process started with sudo.")), startsBefore);
}

void TestEngineRuns::connectsWithoutRuntimeFolder() {
    // A session from su or sudo -i: no runtime folder, the cache folder instead.
    QTemporaryDir cache;
    qunsetenv("XDG_RUNTIME_DIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString folder = cache.path() + QStringLiteral("/vaz.urozereder.udu.vav/run");

    m_engine->startVPNConnectionWithConfigContent(
        QStringLiteral("auth-user-pass\nsay CONNECTED\nsleep 60\n"), QStringLiteral("Peru"));
    QVERIFY(m_screen->waitFor({ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    QCOMPARE(dir(), folder);
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(engineFiles(),
             (QStringList{QStringLiteral("auth.txt"), QStringLiteral("VPN by Calvenor.pid"),
                          QStringLiteral("ZR_VPN_Peru.ovpn")}));
    QCOMPARE(modeOf(folder + QStringLiteral("/auth.txt")), 0600);
    QVERIFY(readFile(folder + QStringLiteral("/ZR_VPN_Peru.ovpn"))
                .startsWith("auth-user-pass " + QFile::encodeName(folder) + "/auth.txt\n"));

    m_screen->clear();
    m_engine->stopVPNConnection();
    QVERIFY(m_screen->waitFor({ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected}));
    QVERIFY(m_log.contains(QStringLiteral("Terminated previous OpenVPN process with PID")));
    QCOMPARE(engineFiles(), QStringList());
    qputenv("XDG_CACHE_HOME", savedCache);
}

QTEST_GUILESS_MAIN(TestEngineRuns)
#include "tst_engine_runs.moc"
