// VpnMonitor and VpnProcessKiller against stand-in processes: the service's
// own (started through OpenVpnProcess) and others that only look like it.
// Runs inside drive-env.sh.

#include "DriveFixture.h"
#include "openvpn_manager.h"
#include "OpenVpnProcess.h"
#include "VpnMonitor.h"
#include "VpnProcessKiller.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

namespace {

bool writePidFile(qint64 pid) {
    QFile file(paths::OPENVPN_PID_FILE);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(QByteArray::number(pid) + "\n");
    return true;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A management port nobody listens on.
const quint16 kClosedPort = 10011;

} // namespace

class TestVpnProcessWatch : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void monitorSeesStartAndEnd();
    void killerWithNothingRunningMovesPidFile();
    void killerStopsByPid();
    void killerLeavesOtherProgramsAlone_data();
    void killerLeavesOtherProgramsAlone();

private:
    QProcess* startStandIn(const QString& name);
    bool startOurs();
    drive::AppDirs* m_dirs = nullptr;
    QList<QProcess*> m_processes;
};

void TestVpnProcessWatch::init() {
    m_dirs = new drive::AppDirs;
    QVERIFY(m_dirs->make());
}

void TestVpnProcessWatch::cleanup() {
    OpenVpnProcess::terminate();
    QVERIFY(OpenVpnProcess::waitForEnd(10000));
    for (QProcess* process : m_processes) {
        process->kill();
        process->waitForFinished(5000);
        delete process;
    }
    m_processes.clear();
    delete m_dirs;
    m_dirs = nullptr;
}

// A sleeping shell of the program folder, started the way the launch starts
// openvpn: by the service, which holds it.
bool TestVpnProcessWatch::startOurs() {
    QString error;
    const bool started = drive::writeExecutable(m_dirs->app + "/openvpn",
                                                "#!/bin/sh\nwhile :; do sleep 1; done\n") &&
                         OpenVpnProcess::start(paths::appFolder(), "openvpn",
                                               {"--writepid", paths::OPENVPN_PID_FILE}, &error);
    if (!error.isEmpty()) {
        qWarning() << error;
    }
    return started;
}

// The same kind of shell started by someone else, told to write the pid file
// (which it does not do).
QProcess* TestVpnProcessWatch::startStandIn(const QString& name) {
    const QString path = m_dirs->app + "/" + name;
    drive::writeExecutable(path, "#!/bin/sh\nwhile :; do sleep 1; done\n");
    auto* process = new QProcess;
    process->start(path, {"--writepid", paths::OPENVPN_PID_FILE});
    process->waitForStarted(5000);
    m_processes << process;
    return process;
}

void TestVpnProcessWatch::monitorSeesStartAndEnd() {
    QSignalSpy* started = nullptr;
    QSignalSpy* stopped = nullptr;
    {
        VpnMonitor monitor;
        started = new QSignalSpy(&monitor, &VpnMonitor::vpnStarted);
        stopped = new QSignalSpy(&monitor, &VpnMonitor::vpnStopped);
        monitor.start();
        monitor.start();
        QTest::qWait(2500);
        QCOMPARE(started->count(), 0); // nothing runs: nothing reported
        QCOMPARE(stopped->count(), 0);

        // Someone else's openvpn of the same program is not reported.
        startStandIn("openvpn");
        QTest::qWait(2500);
        QCOMPARE(started->count(), 0);

        QVERIFY(startOurs());
        QVERIFY(started->wait(10000));
        QTest::qWait(2500);
        QCOMPARE(started->count(), 1); // no repeats while it runs

        QVERIFY(OpenVpnProcess::terminate());
        QVERIFY(OpenVpnProcess::waitForEnd(5000));
        QVERIFY(stopped->wait(10000));
        QTest::qWait(2500);
        QCOMPARE(stopped->count(), 1);
        QCOMPARE(started->count(), 1);
    } // destroying the monitor waits for its thread
    delete started;
    delete stopped;
}

void TestVpnProcessWatch::killerWithNothingRunningMovesPidFile() {
    QVERIFY(writePidFile(999999));
    QFile older(paths::OPENVPN_LAST_PID_FILE);
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("12\n");
    older.close();

    auto* killer = new VpnProcessKiller(true);
    QSignalSpy finished(killer, &VpnProcessKiller::killAttemptFinish);
    QSignalSpy destroyed(killer, &QObject::destroyed);
    killer->killOpenVpnProcess("127.0.0.1", kClosedPort);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!QFile::exists(paths::OPENVPN_PID_FILE));
    QCOMPARE(readAll(paths::OPENVPN_LAST_PID_FILE), QByteArray("999999\n"));
    QVERIFY(destroyed.wait(5000));
}

void TestVpnProcessWatch::killerStopsByPid() {
    // No management port: straight to the termination signal, through the hold.
    QVERIFY(startOurs());
    const qint64 pid = OpenVpnProcess::pid();
    QVERIFY(writePidFile(pid));
    QVERIFY(openvpn_manager::isRunning());
    VpnProcessKiller killer(false);
    QSignalSpy finished(&killer, &VpnProcessKiller::killAttemptFinish);
    killer.killOpenVpnProcess("127.0.0.1", kClosedPort);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!OpenVpnProcess::isRunning());
    QCOMPARE(::kill(pid_t(pid), 0), -1); // ended and reaped
    QCOMPARE(readAll(paths::OPENVPN_LAST_PID_FILE), QByteArray::number(pid) + "\n");
}

void TestVpnProcessWatch::killerLeavesOtherProgramsAlone_data() {
    QTest::addColumn<bool>("ourOpenVpnRuns");
    QTest::addColumn<QString>("named"); // what the pid file names
    QTest::newRow("nothing of ours runs, another program named") << false << "editor";
    QTest::newRow("nothing of ours runs, the folder's openvpn of another named")
        << false << "openvpn";
    QTest::newRow("ours runs, another program named") << true << "editor";
}

void TestVpnProcessWatch::killerLeavesOtherProgramsAlone() {
    // The pid file names a process that is not the service's own: it never
    // gets a signal. With nothing of ours running there is nothing to stop;
    // ours is stopped through the hold, whatever the file says.
    QFETCH(bool, ourOpenVpnRuns);
    QFETCH(QString, named);
    if (ourOpenVpnRuns) {
        QVERIFY(startOurs());
    }
    // "openvpn": the program folder's very openvpn, run by someone else.
    QProcess* other = startStandIn(named);
    const qint64 pid = other->processId();
    QVERIFY(writePidFile(pid));
    VpnProcessKiller killer(false);
    QSignalSpy finished(&killer, &VpnProcessKiller::killAttemptFinish);
    killer.killOpenVpnProcess("127.0.0.1", kClosedPort);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(other->state(), QProcess::Running);
    QVERIFY(!OpenVpnProcess::isRunning());
}

QTEST_GUILESS_MAIN(TestVpnProcessWatch)
#include "test_vpn_process_watch.moc"
