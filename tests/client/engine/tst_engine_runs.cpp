// The engine's runs one after another, as the screens see them: a start never
// runs a second client beside an earlier one or beside a disconnect command
// that is still there, the screens get the states in the order the engine
// stored them whichever thread reported them, a disconnect that fails leaves
// the run it could not end on the screens and tells its caller so, a run that
// an earlier start left up is ended before anything else and never reported
// disconnected while it may be up, and all of it works in a session without
// a runtime folder. Through the real sudo, with the stand-in ovpncli, whose
// runs are one per user as ovpncli's are.
#include "AppStorageManager.h"
#include "EngineFixture.h"
#include "TemporaryDirectory.h"
#include "VpnEngineLink.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include <QMetaEnum>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using namespace enginetest;

namespace {

// The states as the screens get them: VpnEngineLink's signal, on the main
// thread; and whether the engine reported "disconnected" while a client still
// ran (seen by its callback, at the report itself).
class ScreenStates : public QObject {
public:
    ScreenStates() {
        connect(VpnEngineLink::shared(), &VpnEngineLink::stateChanged, this, [this](int state) {
            m_states.append(state);
            m_allOnMain =
                m_allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        ZRVPNManager::sharedManager()->setOnConnectionStateChange([this](int state) {
            if (state == ZRVPNStatusDisconnected && !clientsRunning().isEmpty()) {
                m_disconnectedWhileAClientRan = true;
            }
        });
    }
    ~ScreenStates() override { ZRVPNManager::sharedManager()->setOnConnectionStateChange(nullptr); }
    QList<int> states() const { return m_states; }
    QString text() const {
        QStringList numbers;
        for (int state : m_states) {
            numbers << QString::number(state);
        }
        return numbers.join(QLatin1Char(' '));
    }
    bool allOnMain() const { return m_allOnMain; }
    bool disconnectedWhileAClientRan() const { return m_disconnectedWhileAClientRan; }
    void clear() { m_states.clear(); }
    bool waitFor(const QList<int>& states, int timeoutMs = 60000) {
        return QTest::qWaitFor([&] { return m_states.size() >= states.size(); }, timeoutMs) &&
               m_states == states;
    }

private:
    QList<int> m_states;
    bool m_allOnMain = true;
    std::atomic<bool> m_disconnectedWhileAClientRan{false};
};

// The most clients that ran at once while it watched (read every 20 ms).
class ClientCount : public QObject {
public:
    ClientCount() {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this,
                [this] { m_most = qMax(m_most, clientsRunning().size()); });
        timer->start(20);
    }
    int most() const { return m_most; }

private:
    int m_most = 0;
};

QString outcomeName(ZRVPNManager::StopOutcome outcome) {
    return QString::fromLatin1(
        QMetaEnum::fromType<ZRVPNManager::StopOutcome>().valueToKey(int(outcome)));
}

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
    void disconnectCommandLeftRunningHoldsEveryStart();
    void runOfAnEarlierStartIsEndedFirst_data();
    void runOfAnEarlierStartIsEndedFirst();
    void disconnectingIsNeverLeftStoredAtTheEnd();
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

    // How the stand-in's "--stop" fails: "refuse", "hang", "slow"; empty for its own way.
    void setStopFailure(const QByteArray& failure) {
        QVERIFY(standin::StopSwitch(m_bundle->resources()).set(failure));
    }
    // Lets every held "--stop" act and waits for their end (the engine's watch included).
    bool releaseStops() {
        return standin::StopSwitch(m_bundle->resources()).releaseAll([this] {
            return m_engine->stopCommandLingers();
        });
    }
    // The stop, as a road calls it; its outcome once it has come.
    bool stop(ZRVPNManager::StopOutcome* outcome) {
        bool done = false;
        m_engine->stopVPNConnection([&](ZRVPNManager::StopOutcome result) {
            *outcome = result;
            done = true;
        });
        return QTest::qWaitFor([&] { return done; }, ZRVPNManager::StopLimitMs + 60000);
    }
    // A run of this user that an earlier process started: the stand-in
    // through sudo, beside the engine; it ends when its stop comes and the
    // test lets it.
    bool startEarlierRun(QProcess& earlier, const QString& release) {
        const QString config = m_control->path() + QStringLiteral("/earlier.ovpn");
        if (!writeFile(
                config,
                QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n").arg(release).toUtf8())) {
            return false;
        }
        earlier.setProcessChannelMode(QProcess::MergedChannels);
        earlier.start(QStringLiteral("/usr/bin/sudo"),
                      {QStringLiteral("-n"), m_bundle->clientPath(), config});
        return earlier.waitForStarted(60000) &&
               QTest::qWaitFor([&] { return earlier.readAll().contains("CONNECTED"); }, 60000);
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
    // A case that failed half-way lets its clients and held stops end.
    QVERIFY(releaseStops());
    writeFile(m_control->path() + QStringLiteral("/release"), "");
    m_engine->stopVPNConnectionAndWait();
    QVERIFY(!m_engine->earlierRunMayBeAlive());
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
    m_engine->stopVPNConnection([&](ZRVPNManager::StopOutcome) { stopped = true; });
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
    QCOMPARE(clientsRunning().size(), 1);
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
    m_engine->stopVPNConnection([&](ZRVPNManager::StopOutcome) { stopped = true; });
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
    // It ignores the signal after the time-out and stays: no start runs
    // while it is there.
    QTest::newRow("the stop command does not end") << QByteArray("hang");
}

// The client goes on after the disconnect command has failed: the stop says
// so, the screens never read "disconnected" while it runs, they get its own
// state back with its own connected time, and Disconnect works again.
void TestEngineRuns::failedDisconnectKeepsTheRun() {
    QFETCH(QByteArray, failure);
    const QString release = m_control->path() + QStringLiteral("/release");
    m_engine->startVPNConnectionWithConfigContent(
        QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n").arg(release),
        QStringLiteral("Peru"));
    QVERIFY(m_screen->waitFor({ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    const qint64 client = m_engine->openVPNTask();
    QVERIFY(client > 0);
    // The run has been connected for a second.
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->connectedSeconds() >= 1, 60000);
    m_screen->clear();
    setStopFailure(failure);
    const int commandEndsBefore = stopCommandEnds();
    const int endsBefore = m_log.count(QStringLiteral("OpenVPN process terminated"));

    ZRVPNManager::StopOutcome outcome = ZRVPNManager::StopOutcome::Ended;
    QVERIFY(stop(&outcome));
    QCOMPARE(outcomeName(outcome), QStringLiteral("StillRunning"));
    QCOMPARE(stopCommandEnds(), commandEndsBefore + 1);
    QVERIFY(m_log.contains(QStringLiteral("still runs after the failed disconnect")));
    QVERIFY2(m_screen->waitFor({ZRVPNStatusDisconnecting, ZRVPNStatusConnected}),
             qPrintable(m_log.lines().join('\n')));
    QVERIFY(!m_screen->disconnectedWhileAClientRan());
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusConnected);
    QVERIFY(!m_engine->earlierRunMayBeAlive());
    // The same run: its clock goes on.
    QVERIFY(m_engine->connectedSeconds() >= 1);
    QCOMPARE(clientsRunning().size(), 1);
    QVERIFY(processExists(client));
    // A stop command that ignored its end is still there, and the engine knows it.
    QCOMPARE(m_engine->stopCommandLingers(), failure == "hang");
    QCOMPARE(stopCommandsRunning().isEmpty(), failure != "hang");
    // Held again for the next Disconnect.
    QCOMPARE(m_engine->openVPNTask(), client);
    QCOMPARE(readFile(dir() + QStringLiteral("/VPN by Calvenor.pid")), QByteArray::number(client));

    // Disconnect again, and this time the command works: the client ends
    // once the test lets it, then the stop reports its end.
    setStopFailure(QByteArray());
    m_screen->clear();
    bool stopped = false;
    m_engine->stopVPNConnection([&](ZRVPNManager::StopOutcome result) {
        outcome = result;
        stopped = true;
    });
    QVERIFY(m_screen->waitFor({ZRVPNStatusDisconnecting}));
    QVERIFY(writeFile(release, ""));
    QTRY_VERIFY_WITH_TIMEOUT(stopped, ZRVPNManager::StopLimitMs + 60000);
    QCOMPARE(outcomeName(outcome), QStringLiteral("Ended"));
    QVERIFY2(m_screen->waitFor({ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected}),
             qPrintable(m_log.lines().join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(clientsRunning().isEmpty(), 60000);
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

    m_engine->stopVPNConnection();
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
    QCOMPARE(clientsRunning().size(), 1);

    // The run's own end is reported as any end, and nothing starts after it.
    QVERIFY(writeFile(release, ""));
    QVERIFY(m_screen->waitFor({ZRVPNStatusDisconnecting, ZRVPNStatusConnected, ZRVPNStatusConnected,
                               ZRVPNStatusDisconnected}));
    QVERIFY(QTest::qWaitFor([&] { return everyClientEndHandled(); }, 60000));
    QCOMPARE(m_log.count(QStringLiteral("OpenVPN process started with sudo.")), startsBefore);
}

// A disconnect command that ignores its end outlives the engine's limit and
// acts late. While it is there no start runs (it would end the new run): once
// the start's bound is over the start is dropped, and a later start runs
// right after the command's end.
void TestEngineRuns::disconnectCommandLeftRunningHoldsEveryStart() {
    ClientCount clients;
    const QString release = m_control->path() + QStringLiteral("/release");
    m_engine->startVPNConnectionWithConfigContent(
        QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n").arg(release),
        QStringLiteral("Peru"));
    QVERIFY(m_screen->waitFor({ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    setStopFailure("hang");
    ZRVPNManager::StopOutcome outcome = ZRVPNManager::StopOutcome::Ended;
    QVERIFY(stop(&outcome));
    QCOMPARE(outcomeName(outcome), QStringLiteral("StillRunning"));
    QVERIFY(m_screen->waitFor({ZRVPNStatusConnecting, ZRVPNStatusConnected,
                               ZRVPNStatusDisconnecting, ZRVPNStatusConnected}));
    QVERIFY(m_engine->stopCommandLingers());
    const QList<qint64> heldStop = stopCommandsRunning();
    QCOMPARE(heldStop.size(), 1);
    // Its sudo is gone: the command outlived it, in sudo's session.
    QVERIFY(m_log.contains(QStringLiteral("The disconnect command is still there after that wait; "
                                          "no VPN starts while it is.")));

    // Connect: the earlier client is ended (that stop works), but the held
    // command is still there.
    setStopFailure(QByteArray());
    QVERIFY(writeFile(release, ""));
    m_screen->clear();
    const int startsBefore = m_log.count(QStringLiteral("OpenVPN process started with sudo."));
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 120\n"),
                                                  QStringLiteral("Chile"));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return m_log.contains(QStringLiteral(
                         "The disconnect command has not ended in time; the start is dropped."));
                 },
                 ZRVPNManager::StopLimitMs + ZRVPNManager::RunEndWaitMs + 60000),
             qPrintable(m_log.lines().join('\n')));
    QCOMPARE(m_log.count(QStringLiteral("OpenVPN process started with sudo.")), startsBefore);
    QTRY_VERIFY_WITH_TIMEOUT(clientsRunning().isEmpty(), 60000);
    // Nothing runs: the screens leave the start for "disconnected".
    QVERIFY2(m_screen->waitFor({ZRVPNStatusDisconnected}), qPrintable(m_screen->text()));
    QCOMPARE(stopCommandsRunning(), heldStop);

    // Connect again, and the command ends meanwhile: the start runs right after.
    m_screen->clear();
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 120\n"),
                                                  QStringLiteral("Chile"));
    QVERIFY(
        m_log.contains(QStringLiteral("The start waits for the earlier OpenVPN client to end.")));
    QCOMPARE(m_log.count(QStringLiteral("OpenVPN process started with sudo.")), startsBefore);
    const QString commandEnd =
        QStringLiteral("The disconnect command that was left running has ended.");
    const int endsBefore = m_log.count(commandEnd);
    QVERIFY(releaseStops());
    QVERIFY2(m_screen->waitFor({ZRVPNStatusConnecting, ZRVPNStatusConnected}),
             qPrintable(m_log.lines().join('\n')));
    const QList<int> ended = m_log.indexesOf(commandEnd);
    const QList<int> started =
        m_log.indexesOf(QStringLiteral("OpenVPN process started with sudo."));
    QCOMPARE(ended.size(), endsBefore + 1);
    QVERIFY(ended.last() < started.last());
    QCOMPARE(clientsRunning().size(), 1);
    QVERIFY(clients.most() <= 1);
    QVERIFY(!m_screen->disconnectedWhileAClientRan());
}

void TestEngineRuns::runOfAnEarlierStartIsEndedFirst_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<QByteArray>("failure");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("kept");
    QTest::newRow("connected, the stop works")
        << int(ZRVPNStatusConnected) << QByteArray() << "Ended" << int(ZRVPNStatusDisconnected);
    // The earlier process was killed during a stop (a logout's SIGKILL).
    QTest::newRow("left disconnecting, the stop works")
        << int(ZRVPNStatusDisconnecting) << QByteArray() << "Ended" << int(ZRVPNStatusDisconnected);
    QTest::newRow("connected, sudo refuses the stop")
        << int(ZRVPNStatusConnected) << QByteArray("refuse") << "MayBeAlive"
        << int(ZRVPNStatusConnected);
    QTest::newRow("connecting, sudo refuses the stop")
        << int(ZRVPNStatusConnecting) << QByteArray("refuse") << "MayBeAlive"
        << int(ZRVPNStatusConnecting);
    QTest::newRow("left disconnecting, the stop hangs")
        << int(ZRVPNStatusDisconnecting) << QByteArray("hang") << "MayBeAlive"
        << int(ZRVPNStatusConnected);
}

// A run that an earlier process left up (its state stored, its client still
// running) is ended before anything else. When that fails the engine never
// says "disconnected": it keeps the run's state (never 5), a Connect stops
// first and starts nothing beside it, and once a stop works Connect works.
void TestEngineRuns::runOfAnEarlierStartIsEndedFirst() {
    QFETCH(int, stored);
    QFETCH(QByteArray, failure);
    QFETCH(QString, outcome);
    QFETCH(int, kept);
    ClientCount clients;
    const QString release = m_control->path() + QStringLiteral("/release");
    if (failure.isEmpty()) {
        QVERIFY(writeFile(release, ""));
    }
    QProcess earlier;
    QVERIFY(startEarlierRun(earlier, release));
    AppStorageManager::sharedManager()->storeVPNStatus(ZRVPNStatus(stored));
    setStopFailure(failure);
    m_screen->clear();

    bool done = false;
    ZRVPNManager::StopOutcome result = ZRVPNManager::StopOutcome::Ended;
    QVERIFY(m_engine->settleEarlierRun([&](ZRVPNManager::StopOutcome settled) {
        result = settled;
        done = true;
    }));
    QVERIFY(QTest::qWaitFor([&] { return done; }, ZRVPNManager::StopLimitMs + 60000));
    QCOMPARE(outcomeName(result), outcome);
    QVERIFY2(m_screen->waitFor({ZRVPNStatusDisconnecting, kept}),
             qPrintable(m_log.lines().join('\n')));
    QCOMPARE(int(AppStorageManager::sharedManager()->getVPNStatus()), kept);
    QCOMPARE(m_engine->earlierRunMayBeAlive(), outcome != QLatin1String("Ended"));
    QVERIFY(!m_screen->disconnectedWhileAClientRan());
    if (outcome == QLatin1String("Ended")) {
        QTRY_COMPARE_WITH_TIMEOUT(earlier.state(), QProcess::NotRunning, 60000);
        QVERIFY(clientsRunning().isEmpty());
    } else {
        QCOMPARE(clientsRunning().size(), 1);
    }
    if (failure == "refuse") {
        // Connect while the stop still fails: the stop comes first, and the
        // start is dropped; no second client.
        m_screen->clear();
        const int dropsBefore = m_log.count(QStringLiteral("the start is dropped"));
        m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 120\n"),
                                                      QStringLiteral("Chile"));
        QVERIFY2(m_screen->waitFor({ZRVPNStatusDisconnecting, kept}),
                 qPrintable(m_log.lines().join('\n')));
        QCOMPARE(m_log.count(QStringLiteral("the start is dropped")), dropsBefore + 1);
        QCOMPARE(clientsRunning().size(), 1);
    }

    // Connect once the stop works: the earlier run ends first, then the new one starts.
    QVERIFY(writeFile(release, ""));
    QVERIFY(releaseStops());
    m_screen->clear();
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 120\n"),
                                                  QStringLiteral("Chile"));
    const QList<int> connected = outcome == QLatin1String("Ended")
                                     ? QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected}
                                     : QList<int>{ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected,
                                                  ZRVPNStatusConnecting, ZRVPNStatusConnected};
    QVERIFY2(m_screen->waitFor(connected), qPrintable(m_log.lines().join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(earlier.state(), QProcess::NotRunning, 60000);
    QCOMPARE(clientsRunning().size(), 1);
    QVERIFY(!m_engine->earlierRunMayBeAlive());
    QVERIFY(clients.most() <= 1);
    QVERIFY(!m_screen->disconnectedWhileAClientRan());
}

// The application ends while a stop runs: what stays stored is the state of
// the run it was to end, for the next start to settle; never "disconnecting".
void TestEngineRuns::disconnectingIsNeverLeftStoredAtTheEnd() {
    const QString release = m_control->path() + QStringLiteral("/release");
    m_engine->startVPNConnectionWithConfigContent(
        QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n").arg(release),
        QStringLiteral("Peru"));
    QVERIFY(m_screen->waitFor({ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    setStopFailure("slow");
    m_engine->stopVPNConnection();
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnecting);
    m_engine->keepRunStateAtExit();
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusConnected);
    // Nothing to keep once the stop has ended.
    QVERIFY(writeFile(release, ""));
    QVERIFY(releaseStops());
    QCOMPARE(outcomeName(m_engine->waitForStops()), QStringLiteral("Ended"));
    m_engine->keepRunStateAtExit();
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnected);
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
    m_engine->stopVPNConnectionAndWait();
    QVERIFY(m_screen->waitFor({ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected}));
    QVERIFY(m_log.contains(QStringLiteral("Terminated previous OpenVPN process with PID")));
    QCOMPARE(engineFiles(), QStringList());
    qputenv("XDG_CACHE_HOME", savedCache);
}

QTEST_GUILESS_MAIN(TestEngineRuns)
#include "tst_engine_runs.moc"
