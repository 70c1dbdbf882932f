// VpnMonitor and VpnProcessKiller against stand-in processes. Runs inside
// drive-env.sh (its process checks must see only this test's processes).

#include "DriveFixture.h"
#include "openvpn_manager.h"
#include "VpnMonitor.h"
#include "VpnProcessKiller.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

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
    drive::AppDirs* m_dirs = nullptr;
    QList<QProcess*> m_processes;
};

void TestVpnProcessWatch::init() {
    m_dirs = new drive::AppDirs;
    QVERIFY(m_dirs->make());
}

void TestVpnProcessWatch::cleanup() {
    for (QProcess* process : m_processes) {
        process->kill();
        process->waitForFinished(5000);
        delete process;
    }
    m_processes.clear();
    delete m_dirs;
    m_dirs = nullptr;
}

// A sleeping shell of the application directory, started as the launch
// starts openvpn: told to write the pid file (which it does not do).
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

        QProcess* openvpn = startStandIn("openvpn");
        QVERIFY(started->wait(10000));
        QTest::qWait(2500);
        QCOMPARE(started->count(), 1); // no repeats while it runs

        openvpn->terminate();
        QVERIFY(openvpn->waitForFinished(5000));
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
    // No management port: straight to the termination signal.
    QProcess* openvpn = startStandIn("openvpn");
    const qint64 pid = openvpn->processId();
    QVERIFY(writePidFile(pid));
    QVERIFY(openvpn_manager::isRunning());
    VpnProcessKiller killer(false);
    QSignalSpy finished(&killer, &VpnProcessKiller::killAttemptFinish);
    killer.killOpenVpnProcess("127.0.0.1", kClosedPort);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(openvpn->state(), QProcess::NotRunning, 5000);
    QCOMPARE(openvpn->exitStatus(), QProcess::CrashExit); // ended by the signal
    QCOMPARE(readAll(paths::OPENVPN_LAST_PID_FILE), QByteArray::number(pid) + "\n");
}

void TestVpnProcessWatch::killerLeavesOtherProgramsAlone_data() {
    QTest::addColumn<bool>("ourOpenVpnRuns");
    QTest::newRow("nothing of ours runs") << false;
    QTest::newRow("our openvpn runs unnamed") << true;
}

void TestVpnProcessWatch::killerLeavesOtherProgramsAlone() {
    // The pid file names a process that is no OpenVPN of ours: it never gets
    // a signal. With nothing of ours running there is nothing to stop; our
    // OpenVPN that the pid file does not name cannot be stopped by it.
    QFETCH(bool, ourOpenVpnRuns);
    QProcess* ourOpenVpn = ourOpenVpnRuns ? startStandIn("openvpn") : nullptr;
    QProcess* other = startStandIn("editor");
    const qint64 pid = other->processId();
    QVERIFY(writePidFile(pid));
    VpnProcessKiller killer(false);
    QSignalSpy finished(&killer, &VpnProcessKiller::killAttemptFinish);
    killer.killOpenVpnProcess("127.0.0.1", kClosedPort);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.at(0).at(0).toBool(), !ourOpenVpnRuns);
    QCOMPARE(other->state(), QProcess::Running);
    if (ourOpenVpn) {
        QCOMPARE(ourOpenVpn->state(), QProcess::Running);
        QCOMPARE(readAll(paths::OPENVPN_PID_FILE), QByteArray::number(pid) + "\n");
    }
}

QTEST_GUILESS_MAIN(TestVpnProcessWatch)
#include "test_vpn_process_watch.moc"
