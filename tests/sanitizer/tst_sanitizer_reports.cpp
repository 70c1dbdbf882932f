// The sanitizer build's report route: a program that its test starts, through
// sudo (which hands it none of the caller's variables) or directly, writes its
// report into the test's report folder, where tests/sanitizer/run-test finds
// it and fails the test. Each expected report is removed here.
#include <QDir>
#include <QProcess>
#include <QtTest>

class TestSanitizerReports : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reportReachesTheTestFolder_data();
    void reportReachesTheTestFolder();

private:
    QDir m_reports;
};

void TestSanitizerReports::initTestCase() {
    const QString folder = qEnvironmentVariable("VPN_SANITIZER_REPORT_DIR");
    if (folder.isEmpty()) {
        QSKIP("runs through tests/sanitizer/run-test only");
    }
    m_reports.setPath(folder);
    QVERIFY(m_reports.exists());
}

void TestSanitizerReports::reportReachesTheTestFolder_data() {
    QTest::addColumn<bool>("sudo");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("report");
    for (const bool sudo : {true, false}) {
        const QByteArray how = sudo ? "through sudo" : "directly";
        QTest::newRow("overflow, " + how) << sudo << "overflow"
                                          << "ERROR: AddressSanitizer: heap-buffer-overflow";
        QTest::newRow("leak, " + how) << sudo << "leak"
                                      << "ERROR: LeakSanitizer: detected memory leaks";
        QTest::newRow("undefined, " + how) << sudo << "undefined"
                                           << "runtime error: signed integer overflow";
        QTest::newRow("clean, " + how) << sudo << "clean" << QString();
    }
}

void TestSanitizerReports::reportReachesTheTestFolder() {
    QFETCH(bool, sudo);
    QFETCH(QString, fault);
    QFETCH(QString, report);

    QProcess probe;
    if (sudo) {
        probe.start(QStringLiteral("/usr/bin/sudo"), {"-n", SANITIZER_PROBE, fault});
    } else {
        probe.start(QStringLiteral(SANITIZER_PROBE), {fault});
    }
    QVERIFY(probe.waitForFinished(60000));
    const QByteArray output = probe.readAllStandardOutput();
    QVERIFY2(output.contains(sudo ? "environment: no" : "environment: yes"), output.constData());
    QCOMPARE(probe.exitCode() == 0, report.isEmpty());

    // One report, named after the program and its process (sudo's child).
    const QStringList files = m_reports.entryList({"sanitizer_probe.*"}, QDir::Files);
    if (report.isEmpty()) {
        QVERIFY2(files.isEmpty(), qPrintable(files.join(' ')));
        return;
    }
    QCOMPARE(files.size(), 1);
    QFile file(m_reports.filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains(report.toUtf8()), text.constData());
    // The build keeps line tables only: still enough to point at the line.
    QVERIFY2(text.contains("sanitizer_probe.cpp:"), text.constData());
    QVERIFY(file.remove());
}

QTEST_GUILESS_MAIN(TestSanitizerReports)
#include "tst_sanitizer_reports.moc"
