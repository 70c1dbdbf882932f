// How ovpncli starts, reads and ends its openvpn child.
#include "OpenVpnProcess.h"
#include "EventLoop.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

// Runs real /bin/sh and /bin/sleep children through OpenVpnProcess on an EventLoop of its own per
// case. Handlers are set before start(); then either the loop runs until the finish handler quits
// it, or waitForFinished() waits without the loop being run by the test. The finish handler counts
// its calls, so the tests can require exactly one per child that started and none for a start that
// failed.
class OpenVpnProcessTest : public QObject {
    Q_OBJECT
private slots:
    void test_childRunsAndEnds_data();
    void test_childRunsAndEnds();
    void test_programThatCannotRun();
    void test_terminateEndsALongChild();
};

namespace {

// Takes the lines that are complete now and returns without waiting for more. trimmed() removes
// the line end along with blanks at either side.
QList<QByteArray> readLines(OpenVpnProcess& process) {
    QList<QByteArray> lines;
    while (process.canReadLine())
        lines.append(QByteArray::fromStdString(process.readLine()).trimmed());
    return lines;
}

// An upper limit for a child that hangs, not a delay: a good run ends much sooner.
constexpr int kWaitMs = 10000;

} // namespace

// Each script prints lines; "%DIR" is the working directory given.
void OpenVpnProcessTest::test_childRunsAndEnds_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");
    // The order holds only if both streams share one pipe. Exit code 3 shows that a failing child
    // is reported as finished too.
    QTest::newRow("output and error in one stream, in order")
        << "echo out; echo err >&2; echo last; exit 3" << QStringList{"out", "err", "last"};
    QTest::newRow("working directory") << "pwd" << QStringList{"%DIR"};
    // A shell that does not lead its group prints nothing, so the list would be empty.
    QTest::newRow("group of its own")
        << "[ \"$(ps -o pgid= -p $$ | tr -d ' ')\" = $$ ] && echo own" << QStringList{"own"};
    // cat returns at once only if its input is at its end; an inherited terminal would keep it
    // waiting.
    QTest::newRow("standard input is empty") << "cat; echo end" << QStringList{"end"};
    // ovpncli ignores SIGPIPE; openvpn must not inherit that.
    QTest::newRow("SIGPIPE back to its default")
        << "mask=$(sed -n 's/^SigIgn:\\t//p' /proc/self/status); "
           "[ $(( 0x$mask & 0x1000 )) = 0 ] && echo default"
        << QStringList{"default"};
}

// SIGPIPE is ignored here before the start because an ignored signal stays ignored across exec,
// which gives the SIGPIPE row something to undo.
void OpenVpnProcessTest::test_childRunsAndEnds() {
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    // pwd may print the path with symbolic links resolved, so the expected one is resolved as
    // well.
    const QString canonical = QFileInfo(dir.path()).canonicalFilePath();
    ::signal(SIGPIPE, SIG_IGN);

    EventLoop loop;
    OpenVpnProcess process(loop);
    int finished = 0;
    QList<QByteArray> lines;
    process.setHandlers([&] { lines += readLines(process); },
                        [&] {
                            ++finished;
                            loop.quit(0);
                        });
    std::string error;
    QVERIFY2(
        process.start("/bin/sh", {"-c", script.toStdString()}, canonical.toStdString(), &error),
        error.c_str());
    QVERIFY(process.processId() > 0);
    // The finish handler quits with 0 and this timer with 1, so the result of run() tells an ended
    // child from a hung one.
    const int guard = loop.startTimer(kWaitMs, [&] { loop.quit(1); });
    QCOMPARE(loop.run(), 0);
    loop.stopTimer(guard);
    QCOMPARE(finished, 1);
    QVERIFY(!process.running());
    // Lines may still be buffered after the last output call; they are fetched before comparing.
    lines += readLines(process);

    QStringList got;
    for (const QByteArray& line : qAsConst(lines))
        got.append(QString::fromUtf8(line));
    expected.replaceInStrings("%DIR", canonical);
    QCOMPARE(got, expected);
    ::signal(SIGPIPE, SIG_DFL);
}

void OpenVpnProcessTest::test_programThatCannotRun() {
    QTemporaryDir dir;
    // A missing file and a directory, which exists but cannot be executed. start() itself has to
    // report both, not a child that ends later.
    for (const QString& program : {QStringLiteral("/nonexistent/openvpn"), dir.path()}) {
        EventLoop loop;
        OpenVpnProcess process(loop);
        int finished = 0;
        process.setHandlers(nullptr, [&] { ++finished; });
        std::string error;
        QVERIFY(!process.start(program.toStdString(), {}, dir.path().toStdString(), &error));
        QVERIFY(!error.empty());
        QVERIFY(!process.running());
        // Nothing is left for the loop to report.
        loop.post([&] { loop.quit(0); });
        QCOMPARE(loop.run(), 0);
        QCOMPARE(finished, 0);
    }
}

void OpenVpnProcessTest::test_terminateEndsALongChild() {
    QTemporaryDir dir;
    EventLoop loop;
    OpenVpnProcess process(loop);
    int finished = 0;
    process.setHandlers(nullptr, [&] { ++finished; });
    std::string error;
    QVERIFY(process.start("/bin/sleep", {"30"}, dir.path().toStdString(), &error));
    // Kept now because processId() is 0 once the child has ended.
    const pid_t pid = process.processId();
    // sleep runs for 30 s, so 50 ms must pass without an end; false means the time ran out and the
    // child still runs.
    QVERIFY(!process.waitForFinished(50));
    process.terminate();
    QVERIFY(process.waitForFinished(kWaitMs));
    // The handler has been called although loop.run() never was.
    QCOMPARE(finished, 1);
    QVERIFY(!process.running());
    QCOMPARE(process.processId(), pid_t(0));
    QVERIFY(pid > 0);
}

QTEST_GUILESS_MAIN(OpenVpnProcessTest)
#include "OpenVpnProcessTest.moc"
