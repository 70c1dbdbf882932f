// Which process is the service's own OpenVPN: only the child it started from
// its program folder and holds. Real processes of this test's user and of
// another user that run the folder's program, carry its path or are named in
// its pid file are never taken for it, and never signalled.
#include "DriveFixture.h"
#include "OpenVpnProcess.h"
#include "paths.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A bare number is enough, as setpriv takes numeric ids and needs no account for them.
constexpr uid_t kOtherUser = 4302;
constexpr int kWaitMs = 10000;
// Loops until a signal ends it and ignores its arguments, so it can take the place of openvpn with
// any argument list.
const char kStandIn[] = "#!/bin/sh\nwhile :; do sleep 1; done\n";

// Asks the kernel which file a process runs, whatever the process says in its arguments. For a
// script this is the interpreter, not the script.
QString executableOf(qint64 pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

} // namespace

class TestOpenVpnProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void heldChildIsOurs_data();
    void heldChildIsOurs();
    void programThatCannotRunStartsNothing_data();
    void programThatCannotRunStartsNothing();
    void othersAreNeverOurs_data();
    void othersAreNeverOurs();

private:
    // Under /tmp and open to every user: another user runs its program too.
    QTemporaryDir m_root{QStringLiteral("/tmp/openvpn-process-XXXXXX")};
    QString m_app;
    QString m_data;
};

void TestOpenVpnProcess::initTestCase() {
    QVERIFY(m_root.isValid());
    // QTemporaryDir makes the folder for its owner alone; without this the other user could not
    // reach the program in it.
    QCOMPARE(::chmod(QFile::encodeName(m_root.path()).constData(), 0755), 0);
    m_app = m_root.filePath("app");
    m_data = m_root.filePath("data");
    QVERIFY(QDir().mkpath(m_app));
    QVERIFY(QDir().mkpath(m_root.filePath("other")));
    QVERIFY(QDir().mkpath(m_data));
    QVERIFY(drive::writeExecutable(m_root.filePath("other/openvpn"), kStandIn));
    paths::set_app_directory(QDir(m_app));
    paths::set_app_data_directory(QDir(m_data));
}

// Runs after each data row, also a failed one, so no child is left for the next. terminate()
// returns false when nothing is held, which is fine here; waitForEnd() must then still return
// true.
void TestOpenVpnProcess::cleanup() {
    OpenVpnProcess::terminate();
    QVERIFY(OpenVpnProcess::waitForEnd(kWaitMs));
}

void TestOpenVpnProcess::heldChildIsOurs_data() {
    QTest::addColumn<QString>("program"); // copied to the folder as "openvpn"
    QTest::newRow("a script") << "";
    QTest::newRow("a binary") << "/bin/sleep";
}

void TestOpenVpnProcess::heldChildIsOurs() {
    QFETCH(QString, program);
    const QString openvpn = m_app + "/openvpn";
    // QFile::copy doesn't overwrite, so the program of the row before has to go first.
    QFile::remove(openvpn);
    if (program.isEmpty()) {
        QVERIFY(drive::writeExecutable(openvpn, kStandIn));
    } else {
        QVERIFY(QFile::copy(program, openvpn));
    }
    QVERIFY(!OpenVpnProcess::isRunning());
    QCOMPARE(OpenVpnProcess::pid(), qint64(0));
    QString error;
    // The argument matters only to the copy of sleep, which stays for 600 s; the script ignores
    // it.
    QVERIFY2(OpenVpnProcess::start(paths::appFolder(), "openvpn", {"600"}, &error),
             qPrintable(error));
    const qint64 pid = OpenVpnProcess::pid();
    QVERIFY(pid > 0);
    QVERIFY(OpenVpnProcess::isRunning());
    // Left out for the script, whose /proc entry names the shell.
    if (!program.isEmpty()) {
        QCOMPARE(executableOf(pid), openvpn); // run from the folder's file itself
    }
    // One at a time.
    QVERIFY(!OpenVpnProcess::start(paths::appFolder(), "openvpn", {}, &error));

    QVERIFY(OpenVpnProcess::terminate());
    // The ended child must be waited for before its id is dropped; only then do pid() and
    // terminate() below report that nothing is held.
    QVERIFY(OpenVpnProcess::waitForEnd(kWaitMs));
    QVERIFY(!OpenVpnProcess::isRunning());
    QCOMPARE(OpenVpnProcess::pid(), qint64(0));
    // Ended and reaped: no signal goes anywhere any more.
    QVERIFY(!OpenVpnProcess::terminate());
}

void TestOpenVpnProcess::programThatCannotRunStartsNothing_data() {
    QTest::addColumn<QString>("setup");
    // "rm" matches no branch of the test: the clearing at its start already leaves the path empty.
    QTest::newRow("missing") << "rm";
    QTest::newRow("a link to a program") << "link";
    QTest::newRow("not executable") << "chmod";
    QTest::newRow("a folder") << "folder";
}

void TestOpenVpnProcess::programThatCannotRunStartsNothing() {
    QFETCH(QString, setup);
    const QString openvpn = m_app + "/openvpn";
    // The two calls together clear whatever is at the path: the first takes a folder, the second a
    // file or a link, and of a link only the link itself.
    QDir(openvpn).removeRecursively();
    QFile::remove(openvpn);
    if (setup == "link") {
        QVERIFY(QFile::link("/bin/sleep", openvpn));
    } else if (setup == "chmod") {
        QVERIFY(drive::writeExecutable(openvpn, kStandIn));
        // Without any execute bit even root can't run the file, so the row holds for every user.
        QCOMPARE(::chmod(QFile::encodeName(openvpn).constData(), 0644), 0);
    } else if (setup == "folder") {
        QVERIFY(QDir().mkpath(openvpn));
    }
    QString error;
    QVERIFY(!OpenVpnProcess::start(paths::appFolder(), "openvpn", {"600"}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!OpenVpnProcess::isRunning());
    // othersAreNeverOurs writes a file to this path, which a folder left here would prevent.
    QDir(openvpn).removeRecursively();
}

void TestOpenVpnProcess::othersAreNeverOurs_data() {
    QTest::addColumn<QString>("user"); // "" for this test's own
    QTest::addColumn<QStringList>("command");
    const QString app = m_app + "/openvpn";
    const QStringList pidFile{"--writepid", m_data + "/openvpn.pid"};
    QTest::newRow("our program, told to write our pid file") << "" << QStringList{app} + pidFile;
    QTest::newRow("our program run by another user") << "other" << QStringList{app} + pidFile;
    QTest::newRow("same name in another folder")
        << "" << QStringList{m_root.filePath("other/openvpn")} + pidFile;
    // bash takes the path as $0 and hands it to sleep as its argv[0]. The process then shows the
    // folder's openvpn as its name while its executable is sleep.
    QTest::newRow("another program carrying our path")
        << "" << QStringList{"bash", "-c", "exec -a \"$0\" sleep 600", app, pidFile.at(0)};
}

void TestOpenVpnProcess::othersAreNeverOurs() {
    QFETCH(QString, user);
    QFETCH(QStringList, command);
    QVERIFY(drive::writeExecutable(m_app + "/openvpn", kStandIn));
    if (!user.isEmpty()) {
        // Only root may change to another user id, so other users skip this row.
        if (::geteuid() != 0) {
            QSKIP("another user's process needs root");
        }
        // setpriv changes the ids and then runs the command in the same process, so processId()
        // below is still the id of the program itself.
        command = QStringList{"setpriv", QString("--reuid=%1").arg(kOtherUser),
                              QString("--regid=%1").arg(kOtherUser), "--clear-groups"} +
                  command;
    }
    QProcess process;
    // The list is passed by reference, so start() sees it after takeFirst() has removed the
    // program's name.
    process.start(command.takeFirst(), command);
    QVERIFY(process.waitForStarted(kWaitMs));
    const qint64 pid = process.processId();
    QFile pidFile(m_data + "/openvpn.pid");
    QVERIFY(pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The pid file now names a live process that OpenVpnProcess did not start; going by the file
    // alone would take it for the service's own.
    pidFile.write(QByteArray::number(pid) + "\n");
    pidFile.close();

    QVERIFY(!OpenVpnProcess::isRunning());
    QCOMPARE(OpenVpnProcess::pid(), qint64(0));
    QVERIFY(!OpenVpnProcess::terminate());
    // Running out of time is the wanted result: had terminate() signalled this process, it would
    // have ended within the second.
    QVERIFY(!process.waitForFinished(1000));
    QCOMPARE(process.state(), QProcess::Running);
    process.kill();
    process.waitForFinished(kWaitMs);
}

QTEST_GUILESS_MAIN(TestOpenVpnProcess)
#include "test_openvpn_process.moc"
