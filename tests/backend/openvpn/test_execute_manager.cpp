/*
 * Runs real programs through execute_manager and checks what comes back: the result, the exit
 * code, the captured text and the warnings. The waiting calls are tried with a program that ends,
 * one that is missing and one that runs too long; the detached call with one that runs and one
 * that is missing. Where a call must fail, the exit code variable is preset to an odd number, so
 * an unwanted write to it shows. Expected warnings are announced before the call that logs them,
 * since QtTest fails a test whose announced message never comes.
 */
#include "execute_manager.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestExecuteManager : public QObject {
    Q_OBJECT

private slots:
    void exitCodeComesBack();
    void missingProgramFailsToStart();
    void outputEndsAtFirstNul_data();
    void outputEndsAtFirstNul();
    void argumentsReachTheProgramUnchanged();
    void detachedStartOfMissingProgram();
    void detachedStartRuns();
    void overlongRunIsAskedToTerminate();
};

void TestExecuteManager::exitCodeComesBack() {
    int exitCode = -1;
    QVERIFY(execute_manager::execute_and_wait("/bin/sh", {"-c", "exit 3"}, &exitCode));
    QCOMPARE(exitCode, 3);
    // The exit code pointer may be null when the caller only wants to know that the program ran.
    QVERIFY(execute_manager::execute_and_wait("/bin/sh", {"-c", "exit 0"}, nullptr));
}

void TestExecuteManager::missingProgramFailsToStart() {
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Failed to start \"/nonexistent/tool\" by timeout$"));
    int exitCode = 77;
    QVERIFY(!execute_manager::execute_and_wait("/nonexistent/tool", {}, &exitCode));
    QCOMPARE(exitCode, 77);
    // Old text in the output variable shows that a failed start clears it rather than leaving it
    // as it was.
    QString output = "old";
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to start"));
    QVERIFY(!execute_manager::execute_and_get_stdout(output, "/nonexistent/tool", {}, nullptr,
                                                     "missing"));
    QVERIFY(output.isEmpty());
}

void TestExecuteManager::outputEndsAtFirstNul_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    // C++ turns the doubled backslash into one, so the shell's printf gets \n or \000 and itself
    // makes the line feed or the NUL byte.
    QTest::newRow("plain") << "printf 'pid command\\n'"
                           << "pid command\n";
    QTest::newRow("nul in the middle") << "printf 'ab\\000cd'"
                                       << "ab";
    QTest::newRow("nul first") << "printf '\\000rest'"
                               << "";
    // Octal 303 274 are the bytes c3 bc, the UTF-8 form of one letter, so five bytes must come
    // back as four characters.
    QTest::newRow("utf-8") << "printf 'gr\\303\\274n'" << QString::fromUtf8("gr\xc3\xbcn");
    QTest::newRow("nothing") << "true"
                             << "";
}

void TestExecuteManager::outputEndsAtFirstNul() {
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QString output;
    int exitCode = -1;
    QVERIFY(execute_manager::execute_and_get_stdout(output, "/bin/sh", {"-c", script}, &exitCode,
                                                    "test"));
    QCOMPARE(exitCode, 0);
    QCOMPARE(output, expected);
}

void TestExecuteManager::argumentsReachTheProgramUnchanged() {
    // No shell in between: blanks, quotes and $ stay as they are.
    const QStringList arguments{"a b", "\"q\"", "$HOME", ";", ""};
    QString output;
    // printf repeats its format for each argument: five arguments give five bracket pairs, the
    // empty one "[]". A dropped or split argument would change that number.
    QVERIFY(execute_manager::execute_and_get_stdout(
        output, "/usr/bin/printf", QStringList{"[%s]"} + arguments, nullptr, "args"));
    QCOMPARE(output, QString("[a b][\"q\"][$HOME][;][]"));
}

void TestExecuteManager::detachedStartOfMissingProgram() {
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^EM: Failed to start \"/nonexistent/tool\"$"));
    QVERIFY(!execute_manager::execute_nowait("/nonexistent/tool", {"x"}));
}

void TestExecuteManager::detachedStartRuns() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString marker = dir.filePath("ran");
    // With sh -c, the first argument after the script becomes $0, here the marker's path.
    QVERIFY(execute_manager::execute_nowait("/bin/sh", {"-c", "touch \"$0\"", marker}));
    // The call doesn't wait for the program, so the marker may appear only later.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
}

void TestExecuteManager::overlongRunIsAskedToTerminate() {
    // The one slow case: a stand-in that sleeps 25 s and notes the polite
    // termination request it gets after 20 s.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString marker = dir.filePath("terminated");
    const QString sleeper = QStringLiteral(VPN_SOURCE_DIR "/tests/backend/openvpn/sleeper");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Terminating process of  \".*sleeper\" by timeout$"));
    int exitCode = 55;
    // The program would need 25 s, so the call gives up first: it returns false and leaves the
    // exit code at 55.
    QVERIFY(!execute_manager::execute_and_wait(sleeper, {"25", marker}, &exitCode));
    QCOMPARE(exitCode, 55);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
}

QTEST_GUILESS_MAIN(TestExecuteManager)
#include "test_execute_manager.moc"
