/*
 * Checks the text layer of desktop entry files: Exec quoting, string escapes, and the reading of
 * whole files into login items. Each test takes its rows from the `_data` slot of the same name,
 * which QtTest calls first. Writing goes through two layers, argument quoting and then string
 * escapes, and reading undoes them in the opposite order. Everything here works on strings and
 * byte arrays in memory, so no folder or environment has to be set up.
 */
#include "DesktopEntry.h"
#include "LoginItems.h"

#include <QtTest>

using platform::DesktopEntry;
using platform::LoginItems;

class tst_DesktopEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void execQuoting_data();
    void execQuoting();
    void stringEscapes_data();
    void stringEscapes();
    void execArguments_data();
    void execArguments();
    void reading_data();
    void reading();
};

// What an argument becomes in the file: quoted, %% and the string escapes.
void tst_DesktopEntry::execQuoting_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("fileValue");

    QTest::newRow("plain program") << QStringList{"/opt/app/run"} << R"("/opt/app/run")";
    QTest::newRow("blanks")
        << QStringList{"/opt/VPN by Calvenor.app/Contents/MacOS/VPN by Calvenor"}
        << R"("/opt/VPN by Calvenor.app/Contents/MacOS/VPN by Calvenor")";
    // The quoting puts one backslash before the quote, and the string escape then doubles that
    // backslash, which is why the file shows two.
    QTest::newRow("double quote") << QStringList{R"(/opt/say "hi"/run)"}
                                  << R"("/opt/say \\"hi\\"/run")";
    QTest::newRow("dollar and backtick")
        << QStringList{"/opt/$HOME/`id`"} << R"("/opt/\\$HOME/\\`id\\`")";
    // One backslash becomes two by the quoting, and each of these becomes two by the string
    // escape, so four reach the file. Dropping either layer would give two.
    QTest::newRow("backslash takes four") << QStringList{R"(/opt/a\b)"} << R"("/opt/a\\\\b")";
    QTest::newRow("percent doubled") << QStringList{"/opt/100%/run"} << R"("/opt/100%%/run")";
    // The raw string needs the delimiter x because the expected text holds `)"` itself, which
    // would end a plain raw string early.
    QTest::newRow("single quote, shell characters")
        << QStringList{"/opt/it's;a|b&c>d<e~f*g?h#i(j)"} << R"x("/opt/it's;a|b&c>d<e~f*g?h#i(j)")x";
    // The program is quoted even when it is plain, while later arguments are quoted only when they
    // need it. Doubling the percent sign is separate from quoting: 50% stays bare and still
    // becomes 50%%.
    QTest::newRow("plain argument stays bare")
        << QStringList{"/opt/run", "--hidden", "50%"} << R"("/opt/run" --hidden 50%%)";
    // An empty argument has to be written as a pair of quotes. Without them nothing would stand in
    // its place and the list would come back one shorter.
    QTest::newRow("empty argument") << QStringList{"/opt/run", ""} << R"("/opt/run" "")";
    // The expected text is a raw string, so it holds a backslash and the letter t. The blank
    // character forces the quotes, and the string escape then replaces the tab inside them.
    QTest::newRow("tab in an argument")
        << QStringList{"/opt/run", "a\tb"} << R"("/opt/run" "a\tb")";
}

void tst_DesktopEntry::execQuoting() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, fileValue);
    // The order matters: quoting first, string escapes second. The other way round, the
    // backslashes added by the quoting would stand single in the file and be taken for string
    // escapes on reading.
    const QString commandLine = DesktopEntry::execCommandLine(arguments);
    QCOMPARE(DesktopEntry::escapeString(commandLine), fileValue);
    // And back, as a reader of the file gets them.
    const std::optional<QString> unescaped = DesktopEntry::unescapeString(fileValue);
    // QVERIFY leaves the test function on failure, so the optional is not dereferenced below when
    // it is empty.
    QVERIFY(unescaped);
    QCOMPARE(DesktopEntry::execArguments(*unescaped), std::optional<QStringList>(arguments));
}

void tst_DesktopEntry::stringEscapes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    // Double quotes and inner blanks have no string escape, so the text passes unchanged. Only
    // blanks at the ends are at risk.
    QTest::newRow("quotes and blanks") << R"(My "Quoted" VPN by Calvenor)"
                                       << R"(My "Quoted" VPN by Calvenor)";
    // Blanks next to the equals sign or at the line's end are not kept by a reader, so those at
    // both ends are written as \s.
    QTest::newRow("leading and trailing blanks kept") << "  two  "
                                                      << R"(\s\stwo\s\s)";
    QTest::newRow("all blanks") << "   "
                                << R"(\s\s\s)";
    QTest::newRow("controls") << "a\nb\tc\rd"
                              << R"(a\nb\tc\rd)";
    // The text is a backslash followed by s. Unless the backslash is doubled, reading it back
    // would turn the pair into a blank.
    QTest::newRow("backslash") << R"(a\s)"
                               << R"(a\\s)";
    QTest::newRow("not ASCII") << "Grüße 🌍"
                               << "Grüße 🌍";
}

void tst_DesktopEntry::stringEscapes() {
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    // Both directions are compared with fixed text, so a mistake made alike in escaping and
    // unescaping cannot cancel itself out.
    QCOMPARE(DesktopEntry::escapeString(text), escaped);
    QCOMPARE(DesktopEntry::unescapeString(escaped), std::optional<QString>(text));
}

// Exec values written by others, after their string escapes are undone.
void tst_DesktopEntry::execArguments_data() {
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("bare words") << "/usr/bin/app --start  now" << true
                                << QStringList{"/usr/bin/app", "--start", "now"};
    // An argument that is only a field code disappears: %U and %i leave nothing. One with other
    // text keeps that text, so --file=%f becomes --file= and the list has two entries.
    QTest::newRow("field codes expand to nothing")
        << "app %U --file=%f %i" << true << QStringList{"app", "--file="};
    QTest::newRow("literal percent") << "app 100%%" << true << QStringList{"app", "100%"};
    QTest::newRow("single-quoted shell text")
        << "sh -c 'sleep 5; exec app'" << true << QStringList{"sh", "-c", "sleep 5; exec app"};
    QTest::newRow("unterminated quote") << R"("/usr/bin/app)" << false << QStringList();
    QTest::newRow("unknown field code") << "app %z" << false << QStringList();
    QTest::newRow("field code inside quotes") << R"(app "%f")" << false << QStringList();
    // Inside double quotes a backslash may stand only before a double quote, backtick, dollar sign
    // or backslash, so the pair \b makes the whole line invalid.
    QTest::newRow("bad escape inside quotes") << R"("/usr/\bin")" << false << QStringList();
    QTest::newRow("trailing percent") << "app %" << false << QStringList();
    // The code expands to nothing and no program is left, which counts as invalid and not as an
    // empty list.
    QTest::newRow("nothing but a field code") << "%U" << false << QStringList();
    QTest::newRow("empty") << "" << false << QStringList();
}

void tst_DesktopEntry::execArguments() {
    QFETCH(QString, commandLine);
    QFETCH(bool, valid);
    QFETCH(QStringList, arguments);
    const std::optional<QStringList> parsed = DesktopEntry::execArguments(commandLine);
    // Checked before the dereference. In invalid rows the empty argument list is only a filler and
    // is not compared.
    QCOMPARE(bool(parsed), valid);
    if (valid) {
        QCOMPARE(*parsed, arguments);
    }
}

// Whole files: which are login items, under which name, enabled or not. A
// damaged file is simply none.
void tst_DesktopEntry::reading_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isItem");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");

    // The text ends with a line feed, so the rows below can append a further line to it and remain
    // in the main group.
    const QByteArray good = "[Desktop Entry]\nType=Application\nName=Mail\nExec=/usr/bin/mail\n";
    QTest::newRow("plain entry") << good << true << "Mail" << true;
    // Only the plain Name of the main group counts: the localized Name[de] and the Name of the
    // action group are passed over. The unterminated quote in the action group's Exec does no harm
    // either.
    QTest::newRow("comments, blanks, CRLF, other groups, localized names")
        << QByteArray("# made by hand\r\n\r\n[Desktop Entry]\r\nType = Application\r\n"
                      "Name[de]=Post\r\nName = Mail\r\nExec=mail %U\r\n"
                      "[Desktop Action New]\r\nName=New\r\nExec=broken \"\r\n")
        << true << "Mail" << true;
    QTest::newRow("name with quotes and escaped blanks")
        << QByteArray("[Desktop Entry]\nType=Application\nName=\\sSay \"hi\"\\s\nExec=a\n") << true
        << " Say \"hi\" " << true;
    QTest::newRow("a later key wins") << good + "Name=Other\n" << true << "Other" << true;
    QTest::newRow("Hidden=true is disabled") << good + "Hidden=true\n" << true << "Mail" << false;
    QTest::newRow("GNOME switch off is disabled") << good + "X-GNOME-Autostart-enabled=false\n"
                                                  << true << "Mail" << false;
    QTest::newRow("GNOME switch on") << good + "X-GNOME-Autostart-enabled=true\n"
                                     << true << "Mail" << true;
    QTest::newRow("Hidden=false") << good + "Hidden=false\n" << true << "Mail" << true;

    QTest::newRow("empty file") << QByteArray() << false << "" << false;
    QTest::newRow("no main group")
        << QByteArray("[Other]\nType=Application\nName=Mail\nExec=mail\n") << false << "" << false;
    // The added line stands before the first group header, which spoils the file although a
    // complete entry follows.
    QTest::newRow("key before any group") << "Name=Mail\n" + good << false << "" << false;
    QTest::newRow("line that is no key") << good + "garbage\n" << false << "" << false;
    QTest::newRow("broken group header") << good + "[Desktop Entry\n" << false << "" << false;
    QTest::newRow("bad key") << good + "Na me=x\n" << false << "" << false;
    QTest::newRow("not UTF-8") << good + "Comment=\xff\xfe\n" << false << "" << false;
    // The length is given because a NUL would otherwise end the literal. The 12 bytes are the 8 of
    // `Comment=`, then a, NUL, b and the line feed.
    QTest::newRow("NUL byte") << good + QByteArray("Comment=a\0b\n", 12) << false << "" << false;
    QTest::newRow("bad escape in the name")
        << QByteArray("[Desktop Entry]\nType=Application\nName=a\\qb\nExec=a\n") << false << ""
        << false;
    QTest::newRow("no name") << QByteArray("[Desktop Entry]\nType=Application\nExec=a\n") << false
                             << "" << false;
    QTest::newRow("empty name") << QByteArray("[Desktop Entry]\nType=Application\nName=\nExec=a\n")
                                << false << "" << false;
    QTest::newRow("a link, not an application")
        << QByteArray("[Desktop Entry]\nType=Link\nName=Mail\nURL=https://example.org\n") << false
        << "" << false;
    QTest::newRow("no program") << QByteArray("[Desktop Entry]\nType=Application\nName=Mail\n")
                                << false << "" << false;
    // The string escapes are fine here, but the quote is never closed. An Exec value that does not
    // parse leaves no item, just like a missing one.
    QTest::newRow("damaged program")
        << QByteArray("[Desktop Entry]\nType=Application\nName=Mail\nExec=\"/usr/bin/mail\n")
        << false << "" << false;
    // The filler alone reaches the limit, so together with the lines around it the text is over
    // MaxFileBytes. Apart from its size the entry would be valid.
    QTest::newRow("too large") << good + "Comment=" + QByteArray(DesktopEntry::MaxFileBytes, 'x') +
                                      "\n"
                               << false << "" << false;
}

void tst_DesktopEntry::reading() {
    QFETCH(QByteArray, text);
    QFETCH(bool, isItem);
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    // The reader answers an empty optional for anything that is no login item. A disabled entry
    // still gives an item, with `enabled` false, so both cases must be told apart.
    const std::optional<platform::LoginItem> item = LoginItems::itemFromText(text);
    QCOMPARE(bool(item), isItem);
    if (isItem) {
        QCOMPARE(item->name, name);
        QCOMPARE(item->enabled, enabled);
    }
}

QTEST_GUILESS_MAIN(tst_DesktopEntry)
#include "tst_DesktopEntry.moc"
