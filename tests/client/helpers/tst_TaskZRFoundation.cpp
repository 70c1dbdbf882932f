/*
 * Checks the task helper's two sides: running a shell command for its output, and keeping the
 * application's login item under its built-in name. LogCapture collects the log lines, because
 * several outcomes, such as a failed add, can be told only from them and not from the returned
 * value. Login item tests work on real files in a temporary XDG configuration folder, created
 * afresh before each test. Some also set the main bundle path, which is put back after each test.
 */
#include "../config-store/BundleFixture.h"
#include "Bundle.h"
#include "LogCapture.h"
#include "LoginItems.h"
#include "TaskZRFoundation.h"

#include <QtTest>

using platform::LogLevel;

class tst_TaskZRFoundation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void run_data();
    void run();
    void membership_data();
    void membership();
    void addUsesTheBuiltInNameAndTheRunningBundle();
    void builtInPathOutsideABundleIsTheInstalledOne();
    void failedAddStillAnswersYesAndIsLogged();
    void removeDeletesTheBuiltInName();

private:
    void writeEntry(const QString& fileName, const QString& name, bool hidden = false);

    QTemporaryDir m_home;
};

void tst_TaskZRFoundation::initTestCase() {
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
}

void tst_TaskZRFoundation::init() {
    QDir(m_home.filePath("config")).removeRecursively();
    // writeEntry does not create folders, so the empty autostart folder must be there before a
    // test uses it.
    QVERIFY(QDir().mkpath(platform::LoginItems::autostartFolder()));
}

// The bundle path outlives the test function that set it. QtTest runs cleanup after a failed test
// as well, so a later test does not see a leftover bundle.
void tst_TaskZRFoundation::cleanup() {
    platform::Bundle::setMainBundlePath(QString());
}

// The name goes into the file as it is, without escapes, so it must hold no backslash, newline or
// outer blanks. A failing QVERIFY leaves only this helper; the calling test goes on, though marked
// as failed.
void tst_TaskZRFoundation::writeEntry(const QString& fileName, const QString& name, bool hidden) {
    QFile file(platform::LoginItems::autostartFolder() + "/" + fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=/usr/bin/x\n" +
               (hidden ? "Hidden=true\n" : ""));
}

void tst_TaskZRFoundation::run_data() {
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errorLine"); // empty: no error line

    const int normal = TaskZRFoundation::RunTimeoutMs;
    QTest::newRow("one letter and a line feed") << "echo a" << normal << "a\n"
                                                << "";
    // The doubled backslashes leave \n for the shell's printf to turn into line feeds. Exit status
    // 3 neither empties the output nor logs an error.
    QTest::newRow("output kept whole, exit status not read")
        << "printf 'x\\ny\\n'; exit 3" << normal << "x\ny\n"
        << "";
    // The bytes are given in octal: 303 274 is ü and 303 237 is ß in UTF-8.
    QTest::newRow("UTF-8") << "printf 'Gr\\303\\274\\303\\237e'" << normal << "Grüße"
                           << "";
    // Text on the error channel is left out of the result, so the command counts as having given
    // no output.
    QTest::newRow("error output is not the answer")
        << "echo only-on-error >&2" << normal << ""
        << "Run External Task WARNING: 'Missing output data.'.";
    QTest::newRow("no output") << "true" << normal << ""
                               << "Run External Task WARNING: 'Missing output data.'.";
    QTest::newRow("not UTF-8") << "printf '\\377\\376'" << normal << ""
                               << "Run External Task FAILED with error: 'Can't serialize task "
                                  "output data.'.";
    // "early" is printed well before the 300 ms are over and is still dropped. With exec, sleep
    // takes the place of the shell, so stopping the process stops the sleep too.
    QTest::newRow("too slow: stopped, no partial answer")
        << "echo early; exec sleep 60" << 300 << ""
        << "Run External Task WARNING: 'The command did not end within 300 ms.'.";
}

void tst_TaskZRFoundation::run() {
    QFETCH(QString, commandLine);
    QFETCH(int, timeoutMs);
    QFETCH(QString, output);
    QFETCH(QString, errorLine);
    LogCapture log;
    const QString result = TaskZRFoundation::run(commandLine, timeoutMs);
    QCOMPARE(result, output);
    // QCOMPARE holds a null and an empty string equal, so this check is what demands a non-null
    // result in the rows that fail.
    QVERIFY(!result.isNull());

    QStringList errors;
    for (const auto& record : log.records()) {
        if (record.level == LogLevel::Error) {
            errors.append(record.message);
        }
    }
    // The whole list is compared: a successful run may log no error line, and a failing one
    // exactly the expected line. The lines worded as warnings are logged at error level too.
    QCOMPARE(errors, errorLine.isEmpty() ? QStringList() : QStringList{errorLine});
}

void tst_TaskZRFoundation::membership_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<bool>("member");
    QTest::newRow("no login items") << QStringList() << QStringList() << false;
    QTest::newRow("Mail and the application")
        << QStringList{"Mail", "VPN by Calvenor"} << QStringList() << true;
    // The built-in name needs only to be contained in an entry's name. Removal by LoginItems, in
    // contrast, compares whole names.
    QTest::newRow("built-in name and a further word")
        << QStringList{"VPN by Calvenor Beta"} << QStringList() << true;
    QTest::newRow("case matters") << QStringList{"vpn by calvenor"} << QStringList() << false;
    // Each name is looked at alone, so two entries that hold the words between them do not count.
    QTest::newRow("names are not joined")
        << QStringList{"VPN by", "Calvenor"} << QStringList() << false;
    QTest::newRow("a disabled entry is no login item")
        << QStringList{"Mail"} << QStringList{"VPN by Calvenor"} << false;
}

void tst_TaskZRFoundation::membership() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, hidden);
    QFETCH(bool, member);
    int n = 0;
    for (const QString& name : names) {
        // The counter runs on into the loop for the hidden entries, so no file overwrites another.
        writeEntry(QString("item%1.desktop").arg(n++), name);
    }
    for (const QString& name : hidden) {
        writeEntry(QString("item%1.desktop").arg(n++), name, true);
    }
    LogCapture log;
    QCOMPARE(TaskZRFoundation::appIsInLoginItems(), member);
    // Hidden entries are missing from the text as well. It joins the names with a comma and a
    // blank, and expects them in the order of the numbered files.
    QCOMPARE(TaskZRFoundation::getLoginItems(), names.join(", "));
    QVERIFY(log.messages().contains(
        QString("+[NSTask(ZRFoundation) appIsInLoginItems]: %1").arg(member ? "YES" : "NO")));
    QVERIFY(log.messages().contains(
        QString("+[NSTask(ZRFoundation) getLoginItems]: result: '%1'.").arg(names.join(", "))));
}

void tst_TaskZRFoundation::addUsesTheBuiltInNameAndTheRunningBundle() {
    BundleFixture bundle;
    // The display name differs on purpose: the entry must carry the built-in name and not the one
    // from the bundle.
    QVERIFY(bundle.writeInfo(
        {{"CFBundleExecutable", "VPN by Calvenor"}, {"CFBundleDisplayName", "Some Other Name"}}));
    const QString executable = bundle.path() + "/Contents/MacOS/VPN by Calvenor";
    QVERIFY(BundleFixture::write(executable, "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(executable, QFile::ReadOwner | QFile::ExeOwner));
    // From here on the path is taken from this bundle, so it must be set before
    // builtInApplicationPath and addAppToLoginItems are called.
    platform::Bundle::setMainBundlePath(bundle.path());
    QCOMPARE(TaskZRFoundation::builtInApplicationPath(), executable);

    LogCapture log;
    QVERIFY(TaskZRFoundation::addAppToLoginItems());
    QVERIFY(TaskZRFoundation::appIsInLoginItems());
    const QList<platform::LoginItem> items = platform::LoginItems::entries();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().name, QString("VPN by Calvenor"));
    QCOMPARE(items.first().command,
             (QStringList{executable, platform::LoginItems::LaunchedAtLoginArgument}));
    QVERIFY(log.messages().contains(
        QString("+[NSTask(ZRFoundation) addLoginItemAtPath:]: %1, result: '%2'.")
            .arg(executable, items.first().filePath)));
}

void tst_TaskZRFoundation::builtInPathOutsideABundleIsTheInstalledOne() {
    // The test program runs from no bundle: the build setting's installed bundle.
    QVERIFY(TaskZRFoundation::builtInApplicationPath().endsWith(
        "VPN by Calvenor.app/Contents/MacOS/VPN by Calvenor"));
    QVERIFY(QDir::isAbsolutePath(TaskZRFoundation::builtInApplicationPath()));
}

void tst_TaskZRFoundation::failedAddStillAnswersYesAndIsLogged() {
    // init has created the folder, so it has to go before a plain file can take its place and make
    // writing impossible.
    QDir(platform::LoginItems::autostartFolder()).removeRecursively();
    QFile blocker(platform::LoginItems::autostartFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LogCapture log;
    // The answer is true even though nothing was added; the check on membership right after shows
    // the real state. A caller cannot detect the failure from the return value.
    QVERIFY(TaskZRFoundation::addAppToLoginItems());
    QVERIFY(!TaskZRFoundation::appIsInLoginItems());
    bool reported = false;
    for (const QString& line : log.messages()) {
        // Two lines tell of the failure: one from LoginItems that names the folder, and the
        // helper's own line below, whose result is empty where a success shows the entry's path.
        reported = reported || (line.startsWith("|LoginItems| ") &&
                                line.contains(platform::LoginItems::autostartFolder()));
    }
    QVERIFY(reported);
    QVERIFY(log.messages().contains(
        QString("+[NSTask(ZRFoundation) addLoginItemAtPath:]: %1, result: ''.")
            .arg(TaskZRFoundation::builtInApplicationPath())));
}

void tst_TaskZRFoundation::removeDeletesTheBuiltInName() {
    writeEntry("calvenor.desktop", "VPN by Calvenor");
    writeEntry("mail.desktop", "Mail");
    LogCapture log;
    QVERIFY(TaskZRFoundation::removeAppFromLoginItems());
    QCOMPARE(TaskZRFoundation::getLoginItems(), QString("Mail"));
    // The result is empty here although the removal worked, so in this line an empty result is no
    // sign of failure, unlike in the one for adding.
    QVERIFY(log.messages().contains(
        "+[NSTask(ZRFoundation) deleteLoginItemWithName:]: VPN by Calvenor, result: ''."));
}

QTEST_GUILESS_MAIN(tst_TaskZRFoundation)
#include "tst_TaskZRFoundation.moc"
