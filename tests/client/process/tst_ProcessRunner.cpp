/*
 * Runs real child processes, mostly small /bin/sh scripts, and checks the result, the output and
 * the thread on which callbacks arrive for the blocking, asynchronous and streaming calls of
 * ProcessRunner. The blocking tests read one returned ProcessResult. Most streaming tests go
 * through stream(), whose two callbacks fill a StreamRecord under its mutex while the test polls
 * it with finished() and output(). Once finished() is true, a test takes the lock itself and reads
 * the remaining fields directly.
 */
#include "ProcessRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>

using platform::ProcessOptions;
using platform::ProcessResult;
using platform::ProcessRunner;

// QTest stores table cells as QVariant, so the enum must be a known metatype before it can be a
// column or be fetched.
Q_DECLARE_METATYPE(ProcessResult::Outcome)

class tst_ProcessRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void run_data();
    void run();
    void standardInputReachesTheChild();
    void argumentsAreNotShellText();
    void outputBeyondTheLimitIsDropped();
    void overrunningChildIsKilledEvenWhenItIgnoresTerm();
    void asyncCompletesOnTheMainThread();
    void newSession_data();
    void newSession();
    void streamedChildSetup_data();
    void streamedChildSetup();
    void streamedOutputArrivesWhileTheChildRuns();
    void streamedEnd_data();
    void streamedEnd();
    void streamedChildThatCannotStart();
};

void tst_ProcessRunner::run_data() {
    // Columns are tied to the QFETCH lines in run() by name and type, and a mismatch shows up only
    // when the test runs.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("merge");
    QTest::addColumn<ProcessResult::Outcome>("outcome");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    using O = ProcessResult::Outcome;
    QTest::newRow("success") << "/bin/sh" << QStringList{"-c", "echo out; echo err >&2"} << false
                             << O::Finished << 0 << QByteArray("out\n") << QByteArray("err\n");
    // With one shared channel the error text lands in standardOutput in the order written, which
    // leaves standardError empty.
    QTest::newRow("merged channels")
        << "/bin/sh" << QStringList{"-c", "echo out; echo err >&2"} << true << O::Finished << 0
        << QByteArray("out\nerr\n") << QByteArray();
    // A non-zero exit still counts as Finished, and what was printed before it is kept.
    QTest::newRow("exit code kept")
        << "/bin/sh" << QStringList{"-c", "echo partial; exit 3"} << false << O::Finished << 3
        << QByteArray("partial\n") << QByteArray();
    // The -1 is only a filler: run() compares exit codes for Finished rows alone.
    QTest::newRow("missing program") << "/nonexistent/program" << QStringList{} << false
                                     << O::FailedToStart << -1 << QByteArray() << QByteArray();
    // $$ is the shell's own process id, so the child signals itself and the row depends on no
    // timing.
    QTest::newRow("killed by a signal") << "/bin/sh" << QStringList{"-c", "kill -KILL $$"} << false
                                        << O::Crashed << -1 << QByteArray() << QByteArray();
    // cat returns only at end of file. If the child's input stayed open without data, "done" would
    // never be printed.
    QTest::newRow("no input: reads end of file")
        << "/bin/sh" << QStringList{"-c", "cat; echo done"} << false << O::Finished << 0
        << QByteArray("done\n") << QByteArray();
}

void tst_ProcessRunner::run() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, merge);
    QFETCH(ProcessResult::Outcome, outcome);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    ProcessOptions options;
    options.mergeChannels = merge;
    const ProcessResult result = ProcessRunner::run(program, arguments, options);
    QCOMPARE(result.outcome, outcome);
    // A child that never started or died by a signal has no exit code to compare, so those rows
    // must bring an error text instead.
    if (outcome == ProcessResult::Outcome::Finished) {
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY(result.error.isEmpty());
    } else {
        QVERIFY(!result.error.isEmpty());
        QVERIFY(!result.succeeded());
    }
    QCOMPARE(result.standardOutput, out);
    QCOMPARE(result.standardError, err);
}

void tst_ProcessRunner::standardInputReachesTheChild() {
    ProcessOptions options;
    options.standardInput = QByteArray("line one\nline two\n");
    // cat copies its input and stops at end of file, so success with equal bytes shows both that
    // the data arrived whole and that the input was closed after it.
    const ProcessResult result = ProcessRunner::run("/bin/cat", {}, options);
    QVERIFY(result.succeeded());
    QCOMPARE(result.standardOutput, QByteArray("line one\nline two\n"));
}

void tst_ProcessRunner::argumentsAreNotShellText() {
    // The strings hold what a shell would act on: a blank, a command substitution, a separator and
    // unbalanced quotes. echo joins its arguments with single blanks, so they come back literally
    // only if no shell has read them.
    const ProcessResult result =
        ProcessRunner::run("/bin/echo", {"a b", "$(id)", "; touch /tmp/x", "'\""});
    QVERIFY(result.succeeded());
    QCOMPARE(result.standardOutput, QByteArray("a b $(id) ; touch /tmp/x '\"\n"));
}

void tst_ProcessRunner::outputBeyondTheLimitIsDropped() {
    ProcessOptions options;
    options.maxOutputBytes = 1000;
    // Far more than a pipe holds: the child must not stall on a full pipe.
    const ProcessResult result =
        ProcessRunner::run("/bin/sh", {"-c", "head -c 5000000 /dev/zero; echo end >&2"}, options);
    QVERIFY(result.succeeded());
    // 1000 of the 5000000 bytes are kept. "end" is written after head has returned, so it shows
    // that the shell got past the flood.
    QCOMPARE(result.standardOutput.size(), 1000);
    QCOMPARE(result.standardError, QByteArray("end\n"));
}

void tst_ProcessRunner::overrunningChildIsKilledEvenWhenItIgnoresTerm() {
    ProcessOptions options;
    // Long enough for the child to have started and spoken on a loaded machine.
    options.finishTimeoutMs = 3000;
    // The empty trap makes the shell ignore TERM, the sleeps it starts inherit that, and the loop
    // has no end of its own. Only a signal that can't be ignored lets this call return.
    options.killGraceMs = 200;
    const ProcessResult result = ProcessRunner::run(
        "/bin/sh", {"-c", "trap '' TERM; echo started; while :; do sleep 0.05; done"}, options);
    QCOMPARE(result.outcome, ProcessResult::Outcome::TimedOut);
    // What the child said before it ran out of time is still part of the result.
    QCOMPARE(result.standardOutput, QByteArray("started\n"));
    QVERIFY(!result.succeeded());
}

void tst_ProcessRunner::asyncCompletesOnTheMainThread() {
    // These plain locals need no lock, because the callback is expected on the same thread that
    // reads them here.
    bool called = false;
    bool onMain = false;
    ProcessResult seen;
    ProcessRunner::runAsync("/bin/sh", {"-c", "sleep 0.3; echo late"}, {},
                            [&](const ProcessResult& result) {
                                called = true;
                                onMain = QThread::currentThread() == qApp->thread();
                                seen = result;
                            });
    // The caller's event loop keeps running while the child does.
    QVERIFY(!called);
    // The macro runs the event loop while it waits, and that lets a callback posted to the main
    // thread come in. A blocking wait would never see it. The 10000 ms are a ceiling, not a delay.
    QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
    QVERIFY(onMain);
    QVERIFY(seen.succeeded());
    QCOMPARE(seen.standardOutput, QByteArray("late\n"));
}

void tst_ProcessRunner::newSession_data() {
    QTest::addColumn<bool>("newSession");
    QTest::newRow("own session") << true;
    QTest::newRow("caller's session") << false;
}

void tst_ProcessRunner::newSession() {
    QFETCH(bool, newSession);
    ProcessOptions options;
    // The script needs Linux for /proc. Counting fields by blanks works because the command name
    // in field 2, "(sh)", holds none.
    options.newSession = newSession;
    // Field 6 of the stat line is the session id.
    const ProcessResult result =
        ProcessRunner::run("/bin/sh", {"-c", "echo $$; cut -d' ' -f6 /proc/$$/stat"}, options);
    QVERIFY(result.succeeded());
    // The first line is the shell's process id, the second its session id. They are equal exactly
    // when the shell leads its session: 4242 and 4242 for its own, 4242 and 4000 for one it was
    // born into.
    const QList<QByteArray> lines = result.standardOutput.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0) == lines.at(1), newSession);
}

namespace {

// What a streamed run handed over, from the stream thread.
struct StreamRecord {
    // Guards the fields below, which the callbacks write on another thread than the one the tests
    // read them on.
    QMutex mutex;
    QByteArray output;
    bool outputOnMain = false;
    bool finished = false;
    bool finishedOnMain = false;
    ProcessResult result;
};

// Starts the script and returns the result of runStreaming(), which the tests take as a process id
// when it is above 0. Both callbacks share ownership of the record, so it outlives a test that
// returns early on a failed check while its child still runs.
qint64 stream(const QString& script, const ProcessOptions& options,
              const std::shared_ptr<StreamRecord>& record, QString* error = nullptr) {
    return ProcessRunner::runStreaming(
        "/bin/sh", {"-c", script}, options,
        [record](const QByteArray& chunk) {
            QMutexLocker lock(&record->mutex);
            record->output += chunk;
            // Once set it stays set, so a single chunk on the main thread is enough to fail the
            // check.
            record->outputOnMain |= QThread::currentThread() == qApp->thread();
        },
        [record](const ProcessResult& result) {
            QMutexLocker lock(&record->mutex);
            // Set under the same lock as the result, so whoever sees true through finished() also
            // finds the result filled in.
            record->finished = true;
            record->finishedOnMain = QThread::currentThread() == qApp->thread();
            record->result = result;
        },
        error);
}

// Locks for one read, which makes it fit for polling. Don't call it, or output(), while holding
// the record's lock: QMutex is not recursive by default and the test would hang.
bool finished(const std::shared_ptr<StreamRecord>& record) {
    QMutexLocker lock(&record->mutex);
    return record->finished;
}

QByteArray output(const std::shared_ptr<StreamRecord>& record) {
    QMutexLocker lock(&record->mutex);
    return record->output;
}

} // namespace

void tst_ProcessRunner::streamedOutputArrivesWhileTheChildRuns() {
    QTemporaryDir dir;
    const QString go = dir.filePath("go");
    auto record = std::make_shared<StreamRecord>();
    ProcessOptions options;
    // The child waits for the test, so it must be left running with a timeout of 0 until its file
    // appears.
    options.finishTimeoutMs = 0;
    // The child goes on only once the test has seen its first line.
    const qint64 pid = stream(
        QStringLiteral("echo first; while [ ! -e '%1' ]; do sleep 0.02; done; echo second; exit 3")
            .arg(go),
        options, record);
    QVERIFY(pid > 0);
    QTRY_COMPARE_WITH_TIMEOUT(output(record), QByteArray("first\n"), 10000);
    // There is no race here: the child can't leave its loop before the file exists, however slow
    // the machine is.
    QVERIFY(!finished(record));
    // Opening for writing creates the file, and its mere existence ends the child's loop. The
    // temporary closes it at once.
    QFile(go).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(finished(record), 10000);
    QMutexLocker lock(&record->mutex);
    // The last bytes may come as a chunk or with the final result, so the two are joined before
    // comparing.
    QCOMPARE(record->output + record->result.standardOutput, QByteArray("first\nsecond\n"));
    QCOMPARE(record->result.outcome, ProcessResult::Outcome::Finished);
    QCOMPARE(record->result.exitCode, 3);
    QVERIFY(!record->outputOnMain);
    QVERIFY(!record->finishedOnMain);
}

void tst_ProcessRunner::streamedEnd_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("finishTimeoutMs");
    QTest::addColumn<bool>("killFromOutside");
    QTest::addColumn<ProcessResult::Outcome>("outcome");
    using O = ProcessResult::Outcome;
    // exec puts sleep in the shell's place under the same process id. Without it the kill would
    // hit the shell and leave sleep behind with the output pipe still open.
    QTest::newRow("killed from outside") << "echo up; exec sleep 30" << 0 << true << O::Crashed;
    QTest::newRow("overrun, ignoring TERM")
        << "trap '' TERM; echo up; while :; do sleep 0.05; done" << 3000 << false << O::TimedOut;
    // streamedEnd() expects "oops" on standard error for a Finished outcome, so another such row
    // has to print it too.
    QTest::newRow("standard error kept apart")
        << "echo up; echo oops >&2; exit 0" << 0 << false << O::Finished;
}

void tst_ProcessRunner::streamedEnd() {
    QFETCH(QString, script);
    QFETCH(int, finishTimeoutMs);
    QFETCH(bool, killFromOutside);
    QFETCH(ProcessResult::Outcome, outcome);
    auto record = std::make_shared<StreamRecord>();
    ProcessOptions options;
    options.finishTimeoutMs = finishTimeoutMs;
    options.killGraceMs = 200;
    const qint64 pid = stream(script, options, record);
    QVERIFY(pid > 0);
    // A short script may hand over its "up" only with the final result, so a finished child ends
    // the wait too. For the outside kill, the wait makes sure the child has spoken before it dies.
    QTRY_VERIFY_WITH_TIMEOUT(output(record).contains("up") || finished(record), 10000);
    if (killFromOutside) {
        // kill() returns 0 only for a process that exists and may be signalled, so this also
        // checks the returned id.
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(finished(record), 10000);
    QMutexLocker lock(&record->mutex);
    QCOMPARE(record->result.outcome, outcome);
    QCOMPARE(record->output + record->result.standardOutput, QByteArray("up\n"));
    if (outcome == ProcessResult::Outcome::Finished) {
        QCOMPARE(record->result.standardError, QByteArray("oops\n"));
    } else {
        QVERIFY(!record->result.error.isEmpty());
    }
}

// "%DIR" in the expected output is the working directory given.
void tst_ProcessRunner::streamedChildSetup_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("newSession");
    QTest::addColumn<bool>("merge");
    QTest::addColumn<bool>("placed"); // own working directory and environment
    QTest::addColumn<QByteArray>("expected");
    // Prints "leader" if the shell's session id equals its own process id, otherwise "member".
    const QString sessionLeader =
        QStringLiteral("[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo leader || echo member");
    QTest::newRow("own session") << sessionLeader << true << false << false
                                 << QByteArray("leader\n");
    QTest::newRow("caller's session")
        << sessionLeader << false << false << false << QByteArray("member\n");
    // a, b, c can keep their order only if both channels share one pipe; a reader of two pipes
    // can't tell which line came first.
    QTest::newRow("merged channels in order")
        << "echo a; echo b >&2; echo c" << false << true << false << QByteArray("a\nb\nc\n");
    QTest::newRow("error kept apart")
        << "echo a; echo b >&2" << false << false << false << QByteArray("a\n");
    QTest::newRow("working directory and environment")
        << "pwd; echo \"$ONLY_HERE\"" << false << false << true << QByteArray("%DIR\nyes\n");
    QTest::newRow("empty standard input")
        << "cat; echo end" << false << false << false << QByteArray("end\n");
}

void tst_ProcessRunner::streamedChildSetup() {
    QFETCH(QString, script);
    QFETCH(bool, newSession);
    QFETCH(bool, merge);
    QFETCH(bool, placed);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    // pwd may print the path with links resolved, so the resolved form is used both as the
    // directory given and as the text expected.
    const QString canonical = QFileInfo(dir.path()).canonicalFilePath();
    ProcessOptions options;
    options.finishTimeoutMs = 0;
    options.newSession = newSession;
    options.mergeChannels = merge;
    if (placed) {
        options.workingDirectory = canonical;
        // Starts out empty, so no PATH is passed on here. The row gets by with pwd and echo, which
        // are built into the shell.
        QProcessEnvironment environment;
        environment.insert("ONLY_HERE", "yes");
        options.environment = environment;
    }
    auto record = std::make_shared<StreamRecord>();
    QVERIFY(stream(script, options, record) > 0);
    QTRY_VERIFY_WITH_TIMEOUT(finished(record), 10000);
    QMutexLocker lock(&record->mutex);
    // expected is this run's own copy, so replacing inside it leaves the table alone. Rows without
    // "%DIR" stay as they are.
    QCOMPARE(record->output + record->result.standardOutput,
             expected.replace("%DIR", canonical.toUtf8()));
    QVERIFY(record->result.succeeded());
}

void tst_ProcessRunner::streamedChildThatCannotStart() {
    auto record = std::make_shared<StreamRecord>();
    QString error;
    // Called directly because stream() always starts /bin/sh, which does exist.
    const qint64 pid = ProcessRunner::runStreaming(
        "/nonexistent/program", {}, {}, [](const QByteArray&) {},
        [record](const ProcessResult&) {
            QMutexLocker lock(&record->mutex);
            record->finished = true;
        },
        &error);
    QCOMPARE(pid, qint64(0));
    QCOMPARE(error, QStringLiteral("failed to start"));
    // Nothing ends that never started.
    QTest::qWait(100);
    QVERIFY(!finished(record));
}

// Creates a QCoreApplication, which the qApp comparisons and the event loop waits above rely on,
// but needs no display.
QTEST_GUILESS_MAIN(tst_ProcessRunner)
#include "tst_ProcessRunner.moc"
