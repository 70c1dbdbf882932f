// The standard-input watch: only the exact line "quit" (ended by LF or CR LF)
// ends the service; the
// end of input stops the reader quietly; a blocked read can be released.
#include "StdinAsyncReader.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <unistd.h>

namespace {

// A reader on its own thread reading from a pipe that the test writes.
struct PipeReader {
    int fds[2] = {-1, -1};
    QThread thread;
    StdinAsyncReader* reader = nullptr;
    QSignalSpy* spy = nullptr;
    bool finished = false;

    PipeReader() {
        if (::pipe(fds) != 0) {
            qFatal("pipe failed");
        }
        reader = new StdinAsyncReader(fds[0]);
        reader->moveToThread(&thread);
        spy = new QSignalSpy(reader, &StdinAsyncReader::quitRead);
        thread.start();
        QMetaObject::invokeMethod(
            reader,
            [this] {
                reader->start();
                finished = true;
            },
            Qt::QueuedConnection);
    }
    void write(const QByteArray& bytes) {
        QCOMPARE(::write(fds[1], bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }
    void closeInput() {
        ::close(fds[1]);
        fds[1] = -1;
    }
    ~PipeReader() {
        thread.requestInterruption();
        thread.quit();
        thread.wait();
        delete spy;
        delete reader;
        if (fds[1] >= 0) {
            ::close(fds[1]);
        }
        ::close(fds[0]);
    }
};

} // namespace

class TestStdinAsyncReader : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void endOfInputLeavesItRunning();
    void blockedReadIsReleased();
};

void TestStdinAsyncReader::lines_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("quits");
    QTest::newRow("quit") << QByteArray("quit\n") << true;
    QTest::newRow("after other lines") << QByteArray("hello\n\nstatus\nquit\n") << true;
    QTest::newRow("split writes") << QByteArray("qu") + QByteArray("it\n") << true;
    QTest::newRow("upper case") << QByteArray("QUIT\n") << false;
    QTest::newRow("leading blank") << QByteArray(" quit\n") << false;
    QTest::newRow("trailing blank") << QByteArray("quit \n") << false;
    // A line ended by CR LF (a client written for another system) is the same line.
    QTest::newRow("carriage return, line feed") << QByteArray("quit\r\n") << true;
    QTest::newRow("carriage return at the end of input") << QByteArray("quit\r") << true;
    QTest::newRow("carriage return inside") << QByteArray("qu\rit\n") << false;
    QTest::newRow("two carriage returns") << QByteArray("quit\r\r\n") << false;
    QTest::newRow("last line without line feed") << QByteArray("quit") << true;
}

void TestStdinAsyncReader::lines() {
    QFETCH(QByteArray, input);
    QFETCH(bool, quits);
    PipeReader pipe;
    pipe.write(input);
    pipe.closeInput();
    QTRY_VERIFY_WITH_TIMEOUT(pipe.finished, 5000);
    QCOMPARE(pipe.spy->count(), quits ? 1 : 0);
}

void TestStdinAsyncReader::endOfInputLeavesItRunning() {
    PipeReader pipe;
    pipe.write("status\n");
    pipe.closeInput();
    QTRY_VERIFY_WITH_TIMEOUT(pipe.finished, 5000);
    QCOMPARE(pipe.spy->count(), 0);
    // The thread idles in its event loop rather than spinning on the closed input.
    QVERIFY(pipe.thread.isRunning());
    QVERIFY(!pipe.thread.wait(300));
}

void TestStdinAsyncReader::blockedReadIsReleased() {
    auto* pipe = new PipeReader;
    pipe->write("nothing yet\n");
    QTest::qWait(100);
    QVERIFY(!pipe->finished);
    pipe->thread.requestInterruption();
    pipe->thread.quit();
    QVERIFY2(pipe->thread.wait(10000), "the blocked reader did not let its thread end");
    QCOMPARE(pipe->spy->count(), 0);
    delete pipe;
}

QTEST_GUILESS_MAIN(TestStdinAsyncReader)
#include "tst_stdin_async_reader.moc"
