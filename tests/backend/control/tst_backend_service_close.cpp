// The control server's life in-process: it closes when nobody connects in
// time, a log sink alone keeps it open, a failed listen is a close, a second
// close changes nothing, and a sink that does not read costs it no memory.
#include "BackendService.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class TestBackendServiceClose : public QObject {
    Q_OBJECT
private slots:
    void closesWhenNobodyConnects();
    void logSinkAloneKeepsItOpen();
    void failedListenIsAClose();
    void sinkThatDoesNotReadGetsLinesDropped();
};

void TestBackendServiceClose::closesWhenNobodyConnects() {
    BackendService service;
    QSignalSpy closed(&service, &BackendService::serviceClosed);
    service.start();
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, BackendService::kConnectTimeoutMs + 5000);
    // Closing a closed server again emits nothing.
    QMetaObject::invokeMethod(&service, "closeService");
    QTest::qWait(100);
    QCOMPARE(closed.count(), 1);
    // The port is free again for the next server.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, BackendService::kPort));
}

void TestBackendServiceClose::logSinkAloneKeepsItOpen() {
    BackendService service;
    QSignalSpy closed(&service, &BackendService::serviceClosed);
    service.start();
    QTcpSocket sink;
    sink.connectToHost(QHostAddress::LocalHost, BackendService::kPort);
    QVERIFY(sink.waitForConnected(5000));
    QTest::qWait(BackendService::kConnectTimeoutMs + 1000);
    QCOMPARE(closed.count(), 0);
    // The sink receives the service's log lines: type, then text.
    qDebug() << "TestBackendServiceClose: to the sink";
    // Other lines of the service (the network watch) may come first.
    QByteArray lines;
    QTRY_VERIFY2_WITH_TIMEOUT((sink.waitForReadyRead(10), lines += sink.readAll(),
                               lines.contains("0TestBackendServiceClose: to the sink\n")),
                              lines.constData(), 5000);
    // Its loss closes the server.
    sink.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 5000);
}

void TestBackendServiceClose::failedListenIsAClose() {
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, BackendService::kPort));
    BackendService service;
    QSignalSpy closed(&service, &BackendService::serviceClosed);
    service.start();
    QCOMPARE(closed.count(), 1);
}

void TestBackendServiceClose::sinkThatDoesNotReadGetsLinesDropped() {
    BackendService service;
    service.start();
    QTcpSocket sink;
    // Small buffers on the reading side: the backlog piles up in the service.
    sink.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    sink.setReadBufferSize(4096);
    sink.connectToHost(QHostAddress::LocalHost, BackendService::kPort);
    QVERIFY(sink.waitForConnected(5000));
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((qDebug() << "TestBackendServiceClose: sink?",
                              received += sink.readAll(), received.contains("sink?")),
                             5000);

    // Far more than the kernel's socket buffers and the service's bound.
    const QString line(1000, QLatin1Char('x'));
    constexpr int kLines = 40000;
    for (int i = 0; i < kLines; ++i) {
        qDebug().noquote() << "TestBackendServiceClose:" << line;
    }
    const qint64 logged = qint64(kLines) * line.size();

    // Read it all: the next line after the backlog tells what was left out.
    sink.setReadBufferSize(0);
    QTRY_VERIFY_WITH_TIMEOUT(
        (qDebug() << "TestBackendServiceClose: read on", received += sink.readAll(),
         received.contains(" log lines dropped: the log sink did not read them")),
        30000);
    QVERIFY2(received.size() < logged / 2, qPrintable(QString::number(received.size())));
    QVERIFY(received.contains("\n1BackendService: "));
}

QTEST_GUILESS_MAIN(TestBackendServiceClose)
#include "tst_backend_service_close.moc"
