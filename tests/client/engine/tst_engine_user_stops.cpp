// The engine's stop as a desktop user meets it when it fails: the engine runs
// as a normal user (tests/client/engine/user-world makes one, in a mount view
// where the product is installed as its package installs it, with the
// package's sudo rule), and the installed client is the stand-in ovpncli, run
// as root through the real sudo. An engine killed while connected or during a
// stop (a logout's SIGKILL) leaves its run to the next start, which ends it
// before anything else and never calls it disconnected while it may be up;
// and a disconnect command that outlives its limit (the engine ends its own
// sudo, which leaves the root command running) holds every start until its
// real end. The test itself runs as root: it plays the user's sessions.
#include "EngineFixture.h"
#include "UserEngineSession.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include <QtTest>

#include <csignal>
#include <cstdlib>

using namespace enginetest;

namespace {

// One engine session of the test user, on the installed bundle.
class Session : public UserEngineSession {
public:
    Session(uid_t uid, const QString& home)
        : m_uid(uid)
        , m_home(home) {}
    bool start(const QString& bundle) {
        if (!UserEngineSession::start(m_uid, m_home, {m_home + QStringLiteral("/session")})) {
            return false;
        }
        send(QStringLiteral("bundle ") + bundle);
        return waitFor(QStringLiteral("ok"));
    }
    // The screens' states after the mark, as they are expected.
    bool waitForStates(const QList<int>& wanted, int timeoutMs = 60000) {
        const auto shown = [this] { return states(QStringLiteral("signal")); };
        return QTest::qWaitFor([&] { return shown().size() >= wanted.size(); }, timeoutMs) &&
               shown() == wanted;
    }
    // A log line since the session began.
    bool loggedEver(const QString& text) const {
        for (const QString& line : lines()) {
            if (line.startsWith(QLatin1String("log ")) && line.contains(text)) {
                return true;
            }
        }
        return false;
    }

private:
    uid_t m_uid;
    QString m_home;
};

} // namespace

class TestEngineUserStops : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void killedEngineLeavesItsRunToTheNextStart_data();
    void killedEngineLeavesItsRunToTheNextStart();
    void disconnectCommandThatOutlivesItsLimitHoldsTheStart();

private:
    QString resource(const QString& name) const { return m_resources + QLatin1Char('/') + name; }
    void setStopFailure(const QByteArray& failure) {
        QVERIFY(standin::StopSwitch(m_resources).set(failure));
    }
    // The engine that watched them runs in a session of the user's.
    bool releaseStops() { return standin::StopSwitch(m_resources).releaseAll(); }
    QString release() const { return m_control->path() + QStringLiteral("/release"); }
    // A start of the stand-in that stays connected until its stop, once let go.
    void connectRun(Session& session) {
        const QString config =
            QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n").arg(release());
        session.mark();
        session.send(
            QStringLiteral("start %1 Peru").arg(QString::fromLatin1(config.toUtf8().toBase64())));
        QVERIFY2(session.waitForStates({ZRVPNStatusConnecting, ZRVPNStatusConnected}),
                 qPrintable(session.dump()));
    }

    QString m_installed;
    QString m_resources;
    QString m_home;
    uid_t m_uid = 0;
    QScopedPointer<QTemporaryDir> m_control;
    QTemporaryDir m_work;
};

void TestEngineUserStops::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    QVERIFY2(qEnvironmentVariable("VPN_USER_WORLD") == QLatin1String("1"),
             "run inside tests/client/engine/user-world");
    m_installed = qEnvironmentVariable("VPN_INSTALLED_BUNDLE");
    m_uid = qEnvironmentVariable("VPN_TEST_USER_UID").toUInt();
    QVERIFY(m_uid > 0);
    // The installed client is the stand-in: its switches are files beside the
    // copy the view shows read-only; what it writes goes through links into
    // a folder of the test's.
    m_resources =
        qEnvironmentVariable("VPN_INSTALLED_BUNDLE_SOURCE") + QStringLiteral("/Contents/Resources");
    QVERIFY(readFile(resource(QStringLiteral("ovpncli"))).contains("Stand-in for ovpncli"));
    QVERIFY(QDir().mkpath(m_work.path() + QStringLiteral("/runs")));
    QVERIFY(QFile::link(m_work.path() + QStringLiteral("/runs"),
                        resource(QStringLiteral("stand-in-runs"))));
    QVERIFY(QFile::link(m_work.path() + QStringLiteral("/stops"),
                        resource(QStringLiteral("stand-in-stops"))));

    // The user's home, with the engine's program. In the shared /tmp of the
    // test namespace: the test's own folder is root's.
    QByteArray home = QFile::encodeName(QStringLiteral("/tmp/calvtest.XXXXXX"));
    QVERIFY(::mkdtemp(home.data()));
    m_home = QFile::decodeName(home);
    QVERIFY(QDir().mkpath(m_home + QStringLiteral("/runtime")));
    QVERIFY(QFile::copy(QStringLiteral(ENGINE_USER_SESSION), m_home + QStringLiteral("/session")));
    QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                               {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(m_uid), m_home}),
             0);
    QCOMPARE(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("0700"), m_home,
                                                         m_home + QStringLiteral("/runtime")}),
             0);
}

void TestEngineUserStops::init() {
    m_control.reset(new QTemporaryDir);
    // The stand-in clients read their release file as root: any folder will do.
    QVERIFY(QFile::setPermissions(m_control->path(), QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner));
}

void TestEngineUserStops::cleanup() {
    writeFile(release(), "");
    QVERIFY(releaseStops());
    Session session(m_uid, m_home);
    QVERIFY(session.start(m_installed));
    session.mark();
    session.send(QStringLiteral("stop"));
    QVERIFY(session.waitFor(QStringLiteral("stopped Ended")));
    session.send(QStringLiteral("quit"));
    QTRY_VERIFY_WITH_TIMEOUT(clientsRunning().isEmpty(), 60000);
    QVERIFY(stopCommandsRunning().isEmpty());
}

void TestEngineUserStops::cleanupTestCase() {
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_home});
}

void TestEngineUserStops::killedEngineLeavesItsRunToTheNextStart_data() {
    QTest::addColumn<bool>("duringAStop");   // killed while its stop (a slow one) ran
    QTest::addColumn<QByteArray>("failure"); // how the next start's stop fails
    QTest::addColumn<QString>("outcome");
    QTest::newRow("killed connected, the stop works") << false << QByteArray() << "Ended";
    QTest::newRow("killed connected, sudo refuses the stop")
        << false << QByteArray("refuse") << "MayBeAlive";
    QTest::newRow("killed during a stop, the stop works") << true << QByteArray() << "Ended";
    QTest::newRow("killed during a stop, sudo refuses the stop")
        << true << QByteArray("refuse") << "MayBeAlive";
}

void TestEngineUserStops::killedEngineLeavesItsRunToTheNextStart() {
    QFETCH(bool, duringAStop);
    QFETCH(QByteArray, failure);
    QFETCH(QString, outcome);
    {
        Session first(m_uid, m_home);
        QVERIFY(first.start(m_installed));
        connectRun(first);
        if (QTest::currentTestFailed()) {
            return;
        }
        if (duringAStop) {
            setStopFailure("slow");
            first.mark();
            first.send(QStringLiteral("stop-async"));
            QVERIFY(first.waitFor(QStringLiteral("stop-returned")));
            QTRY_COMPARE_WITH_TIMEOUT(stopCommandsRunning().size(), 1, 60000);
        }
        first.kill();
    }
    // Its client runs on, root's, in a session of its own.
    QCOMPARE(clientsRunning().size(), 1);
    if (duringAStop) {
        // The stop that the killed engine began never gets to act.
        for (qint64 pid : stopCommandsRunning()) {
            ::kill(pid_t(pid), SIGKILL);
        }
        QTRY_VERIFY_WITH_TIMEOUT(stopCommandsRunning().isEmpty(), 60000);
        QCOMPARE(clientsRunning().size(), 1);
    }
    setStopFailure(failure);
    if (failure.isEmpty()) {
        // The run ends when a stop comes.
        QVERIFY(writeFile(release(), ""));
    }

    Session next(m_uid, m_home);
    QVERIFY(next.start(m_installed));
    next.mark();
    next.send(QStringLiteral("engine"));
    const QString stored = next.answer(QStringLiteral("engine "));
    QVERIFY2(stored == QStringLiteral("engine %1 0")
                           .arg(duringAStop ? ZRVPNStatusDisconnecting : ZRVPNStatusConnected),
             qPrintable(stored));
    next.mark();
    next.send(QStringLiteral("settle"));
    const QString settled = next.answer(QStringLiteral("settled "));
    QVERIFY2(!settled.isEmpty(), qPrintable(next.dump()));
    QCOMPARE(settled, QStringLiteral("settled ") + outcome);
    next.mark();
    next.send(QStringLiteral("engine"));
    const QString after = next.answer(QStringLiteral("engine "));
    const bool ended = outcome == QLatin1String("Ended");
    if (ended) {
        QCOMPARE(after, QStringLiteral("engine %1 0").arg(ZRVPNStatusDisconnected));
        QTRY_VERIFY_WITH_TIMEOUT(clientsRunning().isEmpty(), 60000);
    } else {
        // Never "disconnected", never 5: the run's state, for the next try.
        QCOMPARE(after, QStringLiteral("engine %1 1").arg(ZRVPNStatusConnected));
        QCOMPARE(clientsRunning().size(), 1);
        // A start stops first; that fails again, and nothing starts beside the run.
        next.mark();
        next.send(
            QStringLiteral("start %1 Chile")
                .arg(QString::fromLatin1(QByteArray("say CONNECTED\nsleep 120\n").toBase64())));
        QVERIFY2(next.waitForStates({ZRVPNStatusDisconnecting, ZRVPNStatusConnected}),
                 qPrintable(next.dump()));
        QVERIFY(QTest::qWaitFor(
            [&] { return next.loggedEver(QStringLiteral("the start is dropped")); }, 60000));
        QCOMPARE(clientsRunning().size(), 1);
    }

    // Once the stop works, Connect connects: the earlier run ends first.
    QVERIFY(writeFile(release(), ""));
    QVERIFY(releaseStops());
    next.mark();
    next.send(QStringLiteral("start %1 Chile")
                  .arg(QString::fromLatin1(QByteArray("say CONNECTED\nsleep 120\n").toBase64())));
    const QList<int> connected = ended
                                     ? QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected}
                                     : QList<int>{ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected,
                                                  ZRVPNStatusConnecting, ZRVPNStatusConnected};
    QVERIFY2(next.waitForStates(connected), qPrintable(next.dump()));
    QCOMPARE(clientsRunning().size(), 1);
    next.mark();
    next.send(QStringLiteral("engine"));
    QCOMPARE(next.answer(QStringLiteral("engine ")),
             QStringLiteral("engine %1 0").arg(ZRVPNStatusConnected));
}

// The disconnect command hangs and ignores its end. The engine, a normal user,
// ends its own sudo after the limit (sudo runs as root with the user's real
// id), which leaves the root command in sudo's session; the engine sees it
// there and starts nothing until it has ended.
void TestEngineUserStops::disconnectCommandThatOutlivesItsLimitHoldsTheStart() {
    Session session(m_uid, m_home);
    QVERIFY(session.start(m_installed));
    connectRun(session);
    if (QTest::currentTestFailed()) {
        return;
    }
    setStopFailure("hang");
    session.mark();
    session.send(QStringLiteral("stop"));
    QVERIFY(
        session.waitFor(QStringLiteral("stopped StillRunning"), ZRVPNManager::StopLimitMs + 60000));
    QVERIFY(
        session.loggedEver(QStringLiteral("The disconnect command still runs after its time-out")));
    QVERIFY(session.loggedEver(QStringLiteral("no VPN starts while it is.")));
    const QList<qint64> held = stopCommandsRunning();
    QCOMPARE(held.size(), 1);
    // Its sudo is gone; the command, root's, is still in sudo's session.
    QCOMPARE(readFile(QStringLiteral("/proc/%1/status").arg(held.first())).contains("\nUid:\t0\t"),
             true);
    QCOMPARE(clientsRunning().size(), 1);

    // Connect: the run is ended (that stop works), the held command is still there.
    QVERIFY(writeFile(release(), ""));
    setStopFailure(QByteArray());
    session.mark();
    session.send(
        QStringLiteral("start %1 Chile")
            .arg(QString::fromLatin1(QByteArray("say CONNECTED\nsleep 120\n").toBase64())));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return session.loggedEver(QStringLiteral("The start waits for the earlier OpenVPN"));
        },
        60000));
    QTRY_VERIFY_WITH_TIMEOUT(clientsRunning().isEmpty(), 60000);
    QVERIFY(!session.states(QStringLiteral("signal")).contains(ZRVPNStatusConnecting));
    // The command ends: the start runs right after it, and the late command ended none of it.
    QVERIFY(releaseStops());
    QVERIFY2(session.waitForStates({ZRVPNStatusConnecting, ZRVPNStatusConnected}),
             qPrintable(session.dump()));
    QVERIFY(session.loggedEver(
        QStringLiteral("The disconnect command that was left running has ended.")));
    QCOMPARE(clientsRunning().size(), 1);
}

QTEST_GUILESS_MAIN(TestEngineUserStops)
#include "tst_engine_user_stops.moc"
