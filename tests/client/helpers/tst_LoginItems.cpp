/*
 * Checks adding, listing and removing login items against real files in the autostart folder of a
 * temporary XDG configuration. Entries are matched by the name inside the file and not by the file
 * name, and tests check both what the calls answer and what is left on disk. One test goes further
 * and lets `gio launch` start a script through the written entry, so the quoting is judged by
 * another reader. The folder is wiped before each test and data row, so a test that puts its own
 * files there must create it first.
 */
#include "LoginItems.h"
#include "ProcessRunner.h"

#include <QtTest>

using platform::LoginItem;
using platform::LoginItems;

namespace {
// A short write counts as a failure too. The file is closed when it goes out of scope, before the
// caller goes on to read it.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes also proves
// that the file exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// The login items of a temporary XDG config folder, read and written for real.
class tst_LoginItems : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void roundTrip_data();
    void roundTrip();
    void addRewritesItsOwnEntryOnly();
    void addEnablesADisabledEntryOfTheName();
    void removeTakesEveryEntryOfTheName();
    void otherFilesOfTheFolderAreLeftAlone();
    void linkedEntryIsReplacedNotWrittenThrough();
    void badInputIsRefused_data();
    void badInputIsRefused();
    void unwritableFolderIsReported();
    void desktopStartsTheProgram_data();
    void desktopStartsTheProgram();
    void launchAtLoginIsAWholeArgument_data();
    void launchAtLoginIsAWholeArgument();

private:
    QString folder() const { return LoginItems::autostartFolder(); }

    QTemporaryDir m_home;
};

void tst_LoginItems::initTestCase() {
    QVERIFY(m_home.isValid());
    // Must come before the first use of the folder, or the tests would work on the real login
    // items of the user. The comparison below proves that the variable is followed.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
    QCOMPARE(LoginItems::autostartFolder(), m_home.filePath("config/autostart"));
}

// Removes the whole configuration folder and not just autostart. Tests that call add first
// therefore also prove that it creates the missing folders itself.
void tst_LoginItems::init() {
    QDir(m_home.filePath("config")).removeRecursively();
}

void tst_LoginItems::roundTrip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("program");
    QTest::newRow("the application") << "VPN by Calvenor"
                                     << "/opt/calvenor/VPN by Calvenor.app/Contents/MacOS/VPN by "
                                        "Calvenor";
    QTest::newRow("quotes and blanks") << R"(  My "Quoted" VPN 'n' more  )"
                                       << R"(/opt/My "Quoted" VPN/run 'it' now)";
    QTest::newRow("shell and field characters") << R"(a\b $HOME `id` 100% ; & |)"
                                                << R"(/opt/$HOME/`id`/100%/a\b;&|<>~*?#()/run)";
    // Tab and newline are allowed in a name, where the string escapes can hold them. In a program
    // path a newline is refused, as badInputIsRefused shows.
    QTest::newRow("not ASCII, tab and newline") << "Grüße\tan\nalle 🌍"
                                                << "/opt/grüße/run";
}

void tst_LoginItems::roundTrip() {
    QFETCH(QString, name);
    QFETCH(QString, program);
    QVERIFY(LoginItems::names().isEmpty());

    QString error;
    const QString file = LoginItems::add(name, program, &error);
    QVERIFY2(!file.isNull(), qPrintable(error));
    QCOMPARE(QFileInfo(file).path(), folder());
    QVERIFY(file.endsWith(".desktop"));

    QCOMPARE(LoginItems::names(), QStringList{name});
    const QList<LoginItem> items = LoginItems::entries();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().name, name);
    // The marker argument is added to the command by add itself; the caller passes only the
    // program.
    QCOMPARE(items.first().command, (QStringList{program, LoginItems::LaunchedAtLoginArgument}));
    QCOMPARE(items.first().filePath, file);
    QVERIFY(items.first().enabled);
    // One line per key: nothing in the values breaks the file's structure.
    QCOMPARE(readFile(file).count('\n'), 5);

    QVERIFY(LoginItems::remove(name, &error));
    QVERIFY(LoginItems::names().isEmpty());
    QVERIFY(!QFile::exists(file));
}

void tst_LoginItems::addRewritesItsOwnEntryOnly() {
    // Two names that make the same file name, and the same name added twice.
    const QString first = LoginItems::add("a b", "/opt/one");
    // The second name must get another file name, since overwriting the first file would lose the
    // entry of "a b".
    const QString second = LoginItems::add("a-b", "/opt/two");
    QVERIFY(!first.isNull() && !second.isNull());
    QVERIFY(first != second);
    // The name is already there, so its file is rewritten and the same path returned, with no
    // second entry beside it.
    QCOMPARE(LoginItems::add("a b", "/opt/three"), first);

    QStringList names = LoginItems::names();
    // Sorted so that the test does not depend on the order in which the entries are listed. The
    // blank sorts before the hyphen.
    names.sort();
    QCOMPARE(names, (QStringList{"a b", "a-b"}));
    QCOMPARE(LoginItems::itemFromText(readFile(first))->command,
             (QStringList{"/opt/three", LoginItems::LaunchedAtLoginArgument}));
    QCOMPARE(LoginItems::itemFromText(readFile(second))->command,
             (QStringList{"/opt/two", LoginItems::LaunchedAtLoginArgument}));
}

void tst_LoginItems::addEnablesADisabledEntryOfTheName() {
    QVERIFY(QDir().mkpath(folder()));
    // The file name has nothing to do with what add would be asked for; only the Name inside can
    // lead to this file.
    const QString disabled = folder() + "/vpn-old.desktop";
    QVERIFY(writeFile(disabled, "[Desktop Entry]\nType=Application\nName=VPN by Calvenor\n"
                                "Exec=/old/vpn\nX-GNOME-Autostart-enabled=false\n"));
    // names() leaves out disabled entries, while entries() includes them, as the count of three
    // with a hidden one in the next test shows.
    QVERIFY(LoginItems::names().isEmpty());
    // The disabled file itself is taken over and its switch is gone afterwards. A second file
    // would leave two entries of one name.
    QCOMPARE(LoginItems::add("VPN by Calvenor", "/opt/vpn"), disabled);
    QCOMPARE(LoginItems::names(), QStringList{"VPN by Calvenor"});
    QCOMPARE(LoginItems::entries().size(), 1);
}

void tst_LoginItems::removeTakesEveryEntryOfTheName() {
    QVERIFY(QDir().mkpath(folder()));
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=VPN by Calvenor\n"
                             "Exec=/old/vpn\n";
    QVERIFY(writeFile(folder() + "/one.desktop", entry));
    QVERIFY(writeFile(folder() + "/two.desktop", entry + "Hidden=true\n"));
    // This name begins with the one removed below. It must survive, because removal compares whole
    // names.
    QVERIFY(writeFile(folder() + "/beta.desktop", "[Desktop Entry]\nType=Application\n"
                                                  "Name=VPN by Calvenor Beta\nExec=/beta/vpn\n"));
    QCOMPARE(LoginItems::entries().size(), 3);

    // Both the enabled and the hidden entry go, leaving one of the three.
    QVERIFY(LoginItems::remove("VPN by Calvenor"));
    QCOMPARE(LoginItems::entries().size(), 1);
    QCOMPARE(LoginItems::names(), QStringList{"VPN by Calvenor Beta"});
    // Having nothing to remove counts as success.
    QVERIFY(LoginItems::remove("nothing of that name"));
}

void tst_LoginItems::otherFilesOfTheFolderAreLeftAlone() {
    QVERIFY(QDir().mkpath(folder()));
    // The quote in Exec is never closed, so this is no login item even though it carries the name
    // used below.
    const QByteArray damaged =
        "[Desktop Entry]\nType=Application\nName=VPN by Calvenor\nExec=\"x\n";
    const QByteArray notAnEntry = "Name=VPN by Calvenor\n";
    QVERIFY(writeFile(folder() + "/damaged.desktop", damaged));
    QVERIFY(writeFile(folder() + "/notes.txt", notAnEntry));
    // A folder whose name ends like an entry must be neither read as one nor deleted.
    QVERIFY(QDir().mkpath(folder() + "/sub.desktop"));

    QVERIFY(LoginItems::names().isEmpty());
    // The damaged file does not count as the entry of this name, so add writes a file of its own
    // and remove then deletes only that one.
    const QString file = LoginItems::add("VPN by Calvenor", "/opt/vpn");
    QVERIFY(!file.isNull());
    QVERIFY(LoginItems::remove("VPN by Calvenor"));

    QCOMPARE(readFile(folder() + "/damaged.desktop"), damaged);
    QCOMPARE(readFile(folder() + "/notes.txt"), notAnEntry);
    QVERIFY(QFileInfo(folder() + "/sub.desktop").isDir());
}

void tst_LoginItems::linkedEntryIsReplacedNotWrittenThrough() {
    // A user may link the installed application entry into the folder.
    const QString installed = m_home.filePath("installed.desktop");
    const QByteArray original = "[Desktop Entry]\nType=Application\nName=VPN by Calvenor\n"
                                "Exec=/usr/bin/vpn\nIcon=vpn\n";
    QVERIFY(writeFile(installed, original));
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(QFile::link(installed, folder() + "/vpn.desktop"));
    QCOMPARE(LoginItems::names(), QStringList{"VPN by Calvenor"});

    // The path of the link is returned, but a regular file now stands there. Writing through the
    // link would have changed the installed entry, whose bytes are compared below.
    QCOMPARE(LoginItems::add("VPN by Calvenor", "/opt/vpn"), folder() + "/vpn.desktop");
    QVERIFY(!QFileInfo(folder() + "/vpn.desktop").isSymLink());
    QCOMPARE(readFile(installed), original);
    QCOMPARE(LoginItems::entries().first().command,
             (QStringList{"/opt/vpn", LoginItems::LaunchedAtLoginArgument}));
}

void tst_LoginItems::badInputIsRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("program");
    QTest::newRow("empty name") << ""
                                << "/opt/vpn";
    // The literal is split because \x takes as many hex digits as follow: written together, \x01b
    // would be the single character 0x1b.
    QTest::newRow("control character in the name") << QString("a\x01"
                                                              "b")
                                                   << "/opt/vpn";
    // The program must be an absolute path, since an entry started at login has no known folder to
    // resolve it from.
    QTest::newRow("relative program") << "VPN"
                                      << "bin/vpn";
    QTest::newRow("empty program") << "VPN"
                                   << "";
    QTest::newRow("newline in the program") << "VPN"
                                            << "/opt/vpn\n--evil";
}

void tst_LoginItems::badInputIsRefused() {
    QFETCH(QString, name);
    QFETCH(QString, program);
    QString error;
    // A refusal shows in three ways: a null path, a filled error text and no entry left behind.
    QVERIFY(LoginItems::add(name, program, &error).isNull());
    QVERIFY(!error.isEmpty());
    QVERIFY(LoginItems::entries().isEmpty());
}

void tst_LoginItems::unwritableFolderIsReported() {
    // A plain file where the folder should be: no write can succeed, even as root.
    QVERIFY(QDir().mkpath(m_home.filePath("config")));
    QVERIFY(writeFile(folder(), "not a folder"));
    QString error;
    QVERIFY(LoginItems::add("VPN by Calvenor", "/opt/vpn", &error).isNull());
    // The message has to name the folder, so that a log line made from it says where the write
    // failed.
    QVERIFY(error.contains(folder()));
    QVERIFY(LoginItems::names().isEmpty());
}

// The desktop's own reader starts what the entry names: GLib's desktop-entry
// launcher (`gio launch`), the same that starts autostart entries on GNOME.
void tst_LoginItems::desktopStartsTheProgram_data() {
    QTest::addColumn<QString>("folderName");
    QTest::newRow("blanks") << "VPN by Calvenor.app";
    QTest::newRow("double quotes") << R"(say "hi")";
    QTest::newRow("dollar and backtick") << "$HOME `id`";
    QTest::newRow("backslash") << R"(a\b\\c)";
    QTest::newRow("shell characters") << R"(it's;a|b&c>d<e~f*g?h#i(j))";
    // A % is written as %%, as the Desktop Entry Specification asks; GLib's check that the
    // program exists reads the %% unchanged, so it is left out here.
}

// Writes a script into a folder with an awkward name, adds it as a login item and has gio start
// it. The script reports its own path, the number of its arguments and the first one, so any
// mistake in quoting shows up as a different text.
void tst_LoginItems::desktopStartsTheProgram() {
    QFETCH(QString, folderName);
    QTemporaryDir place;
    QVERIFY(place.isValid());
    const QString marker = place.filePath("started");
    const QString programDir = place.filePath(folderName);
    QVERIFY(QDir().mkpath(programDir));
    const QString program = programDir + "/VPN by Calvenor";
    // The placeholders are filled by the shell: $0 is the path it was started under, $# the
    // argument count and $1 the first argument. The marker path is put in single quotes.
    QVERIFY(writeFile(program, "#!/bin/sh\nprintf '%s|%s|%s' \"$0\" \"$#\" \"$1\" > '" +
                                   QFile::encodeName(marker) + "'\n"));
    // Without the execute bit the launcher could not start the script, and the shell needs the
    // read bit to run it.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString entry = LoginItems::add("VPN by Calvenor", program);
    QVERIFY(!entry.isNull());
    platform::ProcessOptions options;
    options.finishTimeoutMs = 30000;
    // Puts gio's error output into standardOutput, which the check below prints when the launch
    // fails.
    options.mergeChannels = true;
    const platform::ProcessResult launch =
        platform::ProcessRunner::run("gio", {"launch", entry}, options);
    QVERIFY2(launch.succeeded(), launch.standardOutput.constData());
    // gio may return before the script has finished, so the marker is polled. Its size is tested
    // and not its existence, because the shell creates the file before printf fills it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 30000);
    // The program learns that the desktop started it at login.
    QCOMPARE(QString::fromUtf8(readFile(marker)),
             program + "|1|" + LoginItems::LaunchedAtLoginArgument);
}

void tst_LoginItems::launchAtLoginIsAWholeArgument_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("atLogin");
    const QString program = "/opt/calvenor/VPN by Calvenor.app/Contents/MacOS/VPN by Calvenor";
    QTest::newRow("no arguments") << QStringList{program} << false;
    QTest::newRow("the marker") << QStringList{program, "LAUNCHED_AS_LOGIN_ITEM"} << true;
    QTest::newRow("among others") << QStringList{program, "CLEAR_VPN", "LAUNCHED_AS_LOGIN_ITEM"}
                                  << true;
    QTest::newRow("lower case") << QStringList{program, "launched_as_login_item"} << false;
    QTest::newRow("part of an argument")
        << QStringList{program, "--LAUNCHED_AS_LOGIN_ITEM"} << false;
    // The first entry of the list is the program's own name and does not count, even when it
    // equals the marker.
    QTest::newRow("as the program's name") << QStringList{"LAUNCHED_AS_LOGIN_ITEM"} << false;
    // An empty list has no program name to skip, and the answer must simply be false.
    QTest::newRow("nothing at all") << QStringList{} << false;
}

void tst_LoginItems::launchAtLoginIsAWholeArgument() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, atLogin);
    QCOMPARE(LoginItems::isLaunchAtLogin(arguments), atLogin);
}

QTEST_GUILESS_MAIN(tst_LoginItems)
#include "tst_LoginItems.moc"
