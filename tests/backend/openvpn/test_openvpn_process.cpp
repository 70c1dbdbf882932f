// Which process is the service's own OpenVPN: the decisions on a process's
// program and command line, and real processes of this test's user and of
// another user that run the application directory's program or only carry
// its name.
#include "DriveFixture.h"
#include "OpenVpnProcess.h"
#include "paths.h"

#include <QProcess>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 4302;
constexpr int kWaitMs = 10000;
const char kStandIn[] = "#!/bin/sh\nwhile :; do sleep 1; done\n";

QString realPath(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

class TestOpenVpnProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void runsProgram_data();
    void runsProgram();
    void namesPidFile_data();
    void namesPidFile();
    void realProcesses_data();
    void realProcesses();

private:
    // Under /tmp and open to every user: another user runs its program too.
    QTemporaryDir m_root{QStringLiteral("/tmp/openvpn-process-XXXXXX")};
    QString m_app;
    QString m_data;
};

void TestOpenVpnProcess::initTestCase() {
    QVERIFY(m_root.isValid());
    QCOMPARE(::chmod(QFile::encodeName(m_root.path()).constData(), 0755), 0);
    m_app = m_root.filePath("app");
    m_data = m_root.filePath("data");
    QVERIFY(QDir().mkpath(m_app));
    QVERIFY(QDir().mkpath(m_root.filePath("other")));
    QVERIFY(QDir().mkpath(m_data));
    QVERIFY(drive::writeExecutable(m_app + "/openvpn", kStandIn));
    QVERIFY(drive::writeExecutable(m_root.filePath("other/openvpn"), kStandIn));
    paths::set_app_directory(QDir(m_app));
    paths::set_app_data_directory(QDir(m_data));
}

void TestOpenVpnProcess::runsProgram_data() {
    QTest::addColumn<QString>("executable"); // what the kernel names as running
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("runs");
    const QString app = "/opt/app/openvpn";
    const QString sh = realPath("/bin/sh");
    const QByteArray binary("\x7f"
                            "ELF\x02\x01\x01");
    QTest::newRow("the program") << app << QStringList{app, "--client"} << app << binary << true;
    QTest::newRow("another program")
        << "/usr/bin/sleep" << QStringList{"openvpn"} << app << binary << false;
    QTest::newRow("same name, other folder")
        << "/opt/other/openvpn" << QStringList{"/opt/other/openvpn"} << app << binary << false;
    QTest::newRow("other program, our path as its name")
        << "/usr/bin/sleep" << QStringList{app, "600"} << app << binary << false;
    QTest::newRow("script") << sh << QStringList{"/bin/sh", app, "--client"} << app
                            << QByteArray("#!/bin/sh\nexit 0\n") << true;
    QTest::newRow("script with an interpreter argument")
        << sh << QStringList{"/bin/sh", "-e", app} << app << QByteArray("#!/bin/sh -e\n") << true;
    QTest::newRow("script argument missing")
        << sh << QStringList{"/bin/sh", app} << app << QByteArray("#!/bin/sh -e\n") << false;
    QTest::newRow("interpreter running another script")
        << sh << QStringList{"/bin/sh", "/opt/other/openvpn"} << app << QByteArray("#!/bin/sh\n")
        << false;
    QTest::newRow("interpreter with our path further on")
        << sh << QStringList{"/bin/sh", "-c", "sleep 9", app} << app << QByteArray("#!/bin/sh\n")
        << false;
    QTest::newRow("another interpreter") << realPath("/bin/bash") << QStringList{"bash", app} << app
                                         << QByteArray("#!/bin/sh\n") << false;
    QTest::newRow("no program file") << app << QStringList{app} << "" << binary << false;
}

void TestOpenVpnProcess::runsProgram() {
    QFETCH(QString, executable);
    QFETCH(QStringList, arguments);
    QFETCH(QString, program);
    QFETCH(QByteArray, head);
    QFETCH(bool, runs);
    ProcessRecord process;
    process.pid = 42;
    process.realUid = 0;
    process.program = executable;
    process.arguments = arguments;
    QCOMPARE(OpenVpnProcess::runsProgram(process, program, head), runs);
}

void TestOpenVpnProcess::namesPidFile_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("names");
    const QString pid = "/d/openvpn.pid";
    QTest::newRow("ours") << QStringList{"openvpn", "--writepid", pid, "--log", "/d/l"} << true;
    QTest::newRow("another pid file")
        << QStringList{"openvpn", "--writepid", "/e/openvpn.pid"} << false;
    QTest::newRow("no pid file") << QStringList{"openvpn", "--client"} << false;
    QTest::newRow("option without value") << QStringList{"openvpn", "--writepid"} << false;
    QTest::newRow("the path alone") << QStringList{"openvpn", pid} << false;
}

void TestOpenVpnProcess::namesPidFile() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, names);
    QCOMPARE(OpenVpnProcess::namesPidFile(arguments, "/d/openvpn.pid"), names);
}

void TestOpenVpnProcess::realProcesses_data() {
    QTest::addColumn<QString>("user"); // "" for this test's own
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("ours");
    QTest::addColumn<bool>("found"); // also without the pid file naming it
    const QString app = m_app + "/openvpn";
    const QStringList pidFile{"--writepid", m_data + "/openvpn.pid"};
    QTest::newRow("our program, told to write our pid file")
        << "" << QStringList{app} + pidFile << true << true;
    QTest::newRow("our program without our pid file") << "" << QStringList{app} << true << false;
    QTest::newRow("our program run by another user")
        << "other" << QStringList{app} + pidFile << false << false;
    QTest::newRow("same name in another folder")
        << "" << QStringList{m_root.filePath("other/openvpn")} + pidFile << false << false;
    QTest::newRow("another program carrying our path")
        << "" << QStringList{"bash", "-c", "exec -a \"$0\" sleep 600", app, pidFile.at(0)} << false
        << false;
}

void TestOpenVpnProcess::realProcesses() {
    QFETCH(QString, user);
    QFETCH(QStringList, command);
    QFETCH(bool, ours);
    QFETCH(bool, found);
    if (!user.isEmpty()) {
        if (::geteuid() != 0) {
            QSKIP("another user's process needs root");
        }
        command = QStringList{"setpriv", QString("--reuid=%1").arg(kOtherUser),
                              QString("--regid=%1").arg(kOtherUser), "--clear-groups"} +
                  command;
    }
    QProcess process;
    process.start(command.takeFirst(), command);
    QVERIFY(process.waitForStarted(kWaitMs));
    const qint64 pid = process.processId();
    // Until setpriv and bash have become what they run.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const std::optional<ProcessRecord> record = ProcessTable::read(pid, true);
            return record && !record->program.endsWith("/setpriv") &&
                   !record->program.endsWith("/bash");
        },
        kWaitMs));

    QCOMPARE(OpenVpnProcess::isOurs(pid), ours);
    QCOMPARE(OpenVpnProcess::findStartedWithPidFile() == pid, found);
    if (!found) {
        QCOMPARE(OpenVpnProcess::findStartedWithPidFile(), 0);
    }
    process.kill();
    process.waitForFinished(kWaitMs);
    QCOMPARE(OpenVpnProcess::isOurs(pid), false);
}

QTEST_GUILESS_MAIN(TestOpenVpnProcess)
#include "test_openvpn_process.moc"
