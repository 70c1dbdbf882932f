#include "ProcessRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using platform::ProcessOptions;
using platform::ProcessResult;
using platform::ProcessRunner;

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
};

void tst_ProcessRunner::run_data() {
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
    QTest::newRow("merged channels")
        << "/bin/sh" << QStringList{"-c", "echo out; echo err >&2"} << true << O::Finished << 0
        << QByteArray("out\nerr\n") << QByteArray();
    QTest::newRow("exit code kept")
        << "/bin/sh" << QStringList{"-c", "echo partial; exit 3"} << false << O::Finished << 3
        << QByteArray("partial\n") << QByteArray();
    QTest::newRow("missing program") << "/nonexistent/program" << QStringList{} << false
                                     << O::FailedToStart << -1 << QByteArray() << QByteArray();
    QTest::newRow("killed by a signal") << "/bin/sh" << QStringList{"-c", "kill -KILL $$"} << false
                                        << O::Crashed << -1 << QByteArray() << QByteArray();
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
    const ProcessResult result = ProcessRunner::run("/bin/cat", {}, options);
    QVERIFY(result.succeeded());
    QCOMPARE(result.standardOutput, QByteArray("line one\nline two\n"));
}

void tst_ProcessRunner::argumentsAreNotShellText() {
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
    QCOMPARE(result.standardOutput.size(), 1000);
    QCOMPARE(result.standardError, QByteArray("end\n"));
}

void tst_ProcessRunner::overrunningChildIsKilledEvenWhenItIgnoresTerm() {
    ProcessOptions options;
    options.finishTimeoutMs = 300;
    options.killGraceMs = 200;
    const ProcessResult result = ProcessRunner::run(
        "/bin/sh", {"-c", "trap '' TERM; echo started; while :; do sleep 0.05; done"}, options);
    QCOMPARE(result.outcome, ProcessResult::Outcome::TimedOut);
    QCOMPARE(result.standardOutput, QByteArray("started\n"));
    QVERIFY(!result.succeeded());
}

void tst_ProcessRunner::asyncCompletesOnTheMainThread() {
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
    QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
    QVERIFY(onMain);
    QVERIFY(seen.succeeded());
    QCOMPARE(seen.standardOutput, QByteArray("late\n"));
}

QTEST_GUILESS_MAIN(tst_ProcessRunner)
#include "tst_ProcessRunner.moc"
