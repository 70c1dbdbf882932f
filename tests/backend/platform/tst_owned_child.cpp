// A child the root service started and holds: run from the descriptor of its
// file, in a session of its own with nothing to read, signalled only through
// the hold, and reaped when it has ended, after which no signal goes anywhere.
#include "Folder.h"
#include "OwnedChild.h"

#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Upper limit in milliseconds for waits on a child that is expected to end, by itself or by a
// signal. The 300 ms wait further down is the opposite case: there the wait has to run out.
constexpr int kWaitMs = 10000;

// The mode is set by chmod once the file is closed, so the umask cannot take bits away from it.
// Closing first matters too: Linux refuses to execute a file that is still open for writing.
// Returns false if the file cannot be opened or its mode cannot be set.
bool writeExecutable(const QString& path, const QByteArray& text, mode_t mode = 0755) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(text);
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A file that cannot be opened reads as empty, so missing output shows up as a failed comparison
// in the caller.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A process that has ended keeps its /proc entry as a zombie until its parent waits for it, so
// false here means reaped and not merely ended.
bool processExists(qint64 pid) {
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

class TestOwnedChild : public QObject {
    Q_OBJECT
private slots:
    void init();
    void startsHoldsAndSignalsItsChild();
    void endedChildIsReapedAndNeverSignalled();
    void argumentsSessionAndInput();
    void programThatCannotRun_data();
    void programThatCannotRun();
    void oneChildAtATime();

private:
    // Replaced for each test; the reset deletes the old QTemporaryDir, which removes its directory
    // from disk.
    QScopedPointer<QTemporaryDir> m_dir;
    platform::Folder m_folder;
};

// QtTest runs this before each test function and each data row, so no test sees the files of
// another.
void TestOwnedChild::init() {
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QFile::copy("/bin/sleep", m_dir->filePath("sleeper")));
    QVERIFY(writeExecutable(m_dir->filePath("quick"), "#!/bin/sh\nexit 3\n"));
    m_folder = platform::Folder::open(m_dir->path(), nullptr);
    QVERIFY(m_folder.isOpen());
}

void TestOwnedChild::startsHoldsAndSignalsItsChild() {
    platform::OwnedChild child;
    QVERIFY(!child.isRunning());
    QVERIFY(!child.signal(SIGTERM));
    const int program = m_folder.openProgram("sleeper");
    QVERIFY(program >= 0);
    QString error;
    QVERIFY2(child.start(program, m_folder.filePath("sleeper"), {"600"}, &error),
             qPrintable(error));
    ::close(program);
    // Kept in a local because child.pid() falls back to 0 once the child has ended, and the /proc
    // check below still needs the number.
    const qint64 pid = child.pid();
    QVERIFY(pid > 0);
    QVERIFY(child.isRunning());
    // The exe link names the binary that really runs. For a script it would name the interpreter,
    // which is why this test uses a copy of sleep.
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(),
             m_folder.filePath("sleeper"));
    QVERIFY(!child.waitForEnd(300)); // still running
    QVERIFY(child.signal(SIGTERM));
    QVERIFY(child.waitForEnd(kWaitMs));
    QVERIFY(!child.isRunning());
    QCOMPARE(child.pid(), qint64(0));
    QVERIFY(!processExists(pid)); // reaped, no zombie left
    // The kernel may give a reaped pid to another process, so a late signal has to be refused
    // rather than sent.
    QVERIFY(!child.signal(SIGTERM));
}

// Here the child ends by itself, with exit code 3, before any signal is asked for.
void TestOwnedChild::endedChildIsReapedAndNeverSignalled() {
    platform::OwnedChild child;
    const int program = m_folder.openProgram("quick");
    QString error;
    QVERIFY2(child.start(program, m_folder.filePath("quick"), {}, &error), qPrintable(error));
    ::close(program);
    const qint64 pid = child.pid();
    QVERIFY(child.waitForEnd(kWaitMs));
    QVERIFY(!processExists(pid));
    QVERIFY(!child.signal(SIGKILL));
    QCOMPARE(child.pid(), qint64(0));
}

void TestOwnedChild::argumentsSessionAndInput() {
    const QString out = m_dir->filePath("out");
    // The script notes its arguments one a line, its standard input and its session.
    QVERIFY(writeExecutable(m_dir->filePath("note"),
                            "#!/bin/sh\nout=$1\nshift\nprintf '%s\\n' \"$@\" >\"$out\"\n"
                            "readlink /proc/$$/fd/0 >>\"$out\"\n"
                            "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat)\" >>\"$out\"\n"));
    platform::OwnedChild child;
    const int program = m_folder.openProgram("note");
    QString error;
    // The script takes the first argument as its output path and shifts it away. The other five
    // hold a blank, quotes, nothing, leading dashes and a semicolon, which a shell in between
    // would split, drop or interpret.
    QVERIFY2(child.start(program, m_folder.filePath("note"),
                         {out, "a b", "\"quoted\"", "", "--up", "x;y"}, &error),
             qPrintable(error));
    ::close(program);
    QVERIFY(child.waitForEnd(kWaitMs));
    const QList<QByteArray> lines = readFile(out).split('\n');
    QCOMPARE(lines.mid(0, 5), (QList<QByteArray>{"a b", "\"quoted\"", "", "--up", "x;y"}));
    QCOMPARE(lines.value(5), QByteArray("/dev/null"));
    const QList<QByteArray> session = lines.value(6).split(' ');
    QCOMPARE(session.value(0), session.value(1)); // the leader of a session of its own
}

void TestOwnedChild::programThatCannotRun_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<mode_t>("mode");
    // Both rows write the same script with a missing interpreter. With 0644 the execute bits are
    // lacking as well; with 0755 only the interpreter stands in the way.
    QTest::newRow("not executable") << "plain" << mode_t(0644);
    QTest::newRow("no interpreter") << "broken" << mode_t(0755);
}

void TestOwnedChild::programThatCannotRun() {
    QFETCH(QString, name);
    QFETCH(mode_t, mode);
    QVERIFY(writeExecutable(m_dir->filePath(name), "#!/nonexistent/interpreter\n", mode));
    platform::OwnedChild child;
    const int program = m_folder.openProgram(name);
    // Opening has to succeed even for a file that cannot be run, so that the failure tested is the
    // one of start().
    QVERIFY(program >= 0);
    QString error;
    QVERIFY(!child.start(program, m_folder.filePath(name), {}, &error));
    ::close(program);
    QVERIFY(!error.isEmpty());
    QVERIFY(!child.isRunning());
    QCOMPARE(child.pid(), qint64(0));
}

void TestOwnedChild::oneChildAtATime() {
    platform::OwnedChild child;
    const int program = m_folder.openProgram("sleeper");
    QString error;
    QVERIFY(child.start(program, m_folder.filePath("sleeper"), {"600"}, &error));
    const qint64 first = child.pid();
    // The refused start must leave the held child alone: the pid stays the first one, and the
    // signal below still reaches it.
    QVERIFY(!child.start(program, m_folder.filePath("sleeper"), {"600"}, &error));
    QCOMPARE(child.pid(), first);
    QVERIFY(child.signal(SIGKILL));
    QVERIFY(child.waitForEnd(kWaitMs));
    // Once it has ended, the next one may start.
    QVERIFY(child.start(program, m_folder.filePath("sleeper"), {"600"}, &error));
    // Linux hands out pids in rising order until they wrap, so the new child does not normally get
    // the number just freed. The descriptor stays open until here because three starts use it.
    QVERIFY(child.pid() != first);
    ::close(program);
    QVERIFY(child.signal(SIGKILL));
    QVERIFY(child.waitForEnd(kWaitMs));
}

// Builds a main() with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestOwnedChild)
#include "tst_owned_child.moc"
