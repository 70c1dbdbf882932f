/*
 * Table-driven QtTest checks of the static text helpers in StringAddition, from substring search
 * and format tests to masking, digests, XOR and durations. QtTest calls each _data function before
 * the test of the same name and runs that test once per row; QFETCH must use the column names and
 * types added there. Where a null and an empty result differ, isNull is checked as well, because
 * == treats them alike. initTestCase has to come first, since the duration texts need the bundle
 * path and a language stored through the shared AppStorageManager.
 */
#include "AppStorageManager.h"
#include "Bundle.h"
#include "Log.h"
#include "StringAddition.h"

#include <QtTest>

class TestStringExtensions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this once before the tests, and a failed check here keeps them from running. The
    // environment is changed before this program first uses AppStorageManager, so the language
    // codes stored later do not mix with the settings around it.
    void initTestCase() {
        // The duration words come from the built bundle's tables; its
        // user-defaults domain lives in a folder of our own.
        const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        QVERIFY2(!config.isEmpty(), "runs inside the test environment");
        QVERIFY(QDir().mkpath(config + "/tst_StringExtensions"));
        // The new value is built from the old one, so the folder lies inside the config folder of
        // the test environment; mkpath has already created it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config + "/tst_StringExtensions"));
        platform::Bundle::setMainBundlePath(VPN_BUNDLE_DIR);
    }

    void test_stringBetweenString_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("between"); // null: nil
        // clang-format off
        QTest::newRow("one letter in brackets") << "x[b]y" << "[" << "]" << "b";
        // The end delimiter counts only behind the start: in "]x[" the start is at index 2 and
        // nothing follows it, so the result is null.
        QTest::newRow("end only before start") << "]x[" << "[" << "]" << QString();
        QTest::newRow("no start") << "x]" << "[" << "]" << QString();
        QTest::newRow("no end") << "[x" << "[" << "]" << QString();
        QTest::newRow("nothing between") << "[]" << "[" << "]" << "";
        QTest::newRow("first start, first end after it") << "[a][b]" << "[" << "]" << "a";
        // The search for the end has to begin behind the start delimiter. From index 0 it would
        // find the same bar again; from index 1 it finds the one at index 2 and yields "x".
        QTest::newRow("same start and end") << "|x|y|" << "|" << "|" << "x";
        QTest::newRow("texts as delimiters") << "<b>bold</b>" << "<b>" << "</b>" << "bold";
        // QString::indexOf finds an empty text at once, so a plain search would give "ab" here and
        // an empty text in the next row. Null in both rows means that empty delimiters need a
        // check of their own.
        QTest::newRow("empty start is never found") << "abc" << "" << "c" << QString();
        QTest::newRow("empty end is never found") << "abc" << "a" << "" << QString();
        QTest::newRow("null text") << QString() << "[" << "]" << QString();
        // clang-format on
    }

    void test_stringBetweenString() {
        QFETCH(QString, text);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, between);
        // Both functions must satisfy the same table, so a change to one that alters a result
        // fails here unless the other and the row change too.
        for (const QString& found : {StringAddition::stringBetweenString(text, start, end),
                                     StringAddition::stringBetweenString2(text, start, end)}) {
            QCOMPARE(found, between);
            // The comparison above passes for null against "", so only this line tells "nothing
            // between" (empty) from "not found" (null).
            QCOMPARE(found.isNull(), between.isNull());
        }
    }

    void test_stringCorrectEmailFormat_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("email");
        // clang-format off
        QTest::newRow("plain") << "user@example.com" << true;
        QTest::newRow("short") << "a@b.co" << true;
        QTest::newRow("subdomains and hyphen") << "x.y@mail-1.example.org" << true;
        // The local part is matched loosely and may hold blanks, while the rows below hold the
        // domain to a dot and a top level of at least two letters.
        QTest::newRow("blank in the local part") << "first last@example.com" << true;
        QTest::newRow("no dot in the domain") << "user@example" << false;
        QTest::newRow("one-letter top level") << "user@example.c" << false;
        QTest::newRow("digits in the top level") << "user@example.c0m" << false;
        QTest::newRow("underscore in the domain") << "user@exa_mple.com" << false;
        QTest::newRow("no local part") << "@example.com" << false;
        // This row and the next need the pattern to cover the whole text: both begin with a valid
        // address, but a blank or a second line after it makes the answer false.
        QTest::newRow("trailing blank") << "user@example.com " << false;
        QTest::newRow("second line") << "user@example.com\nx" << false;
        QTest::newRow("empty") << "" << false;
        // clang-format on
    }

    void test_stringCorrectEmailFormat() {
        QFETCH(QString, text);
        QFETCH(bool, email);
        QCOMPARE(StringAddition::stringCorrectEmailFormat(text), email);
    }

    void test_isPasswordStrong_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("strong");
        // clang-format off
        QTest::newRow("8 characters, one of each set") << "aB3!xxxx" << true;
        QTest::newRow("without the upper-case letter") << "ab3!xxxx" << false;
        QTest::newRow("7 characters") << "aB3!xxx" << false;
        QTest::newRow("7 characters, all sets twice") << "aB3!bC-" << false;
        QTest::newRow("sign outside the set") << "aB3_xxxx" << false;
        QTest::newRow("minus and plus count") << "AAAAAb3-" << true;
        // Length, digit and sign are all satisfied here, so the row fails on the letters alone. A
        // test with QChar::isUpper and isLower would accept them.
        QTest::newRow("letters outside ASCII do not count") << "ÄÖÜäöü1!" << false;
        QTest::newRow("long") << "correct horse Battery 9 (staple)" << true;
        QTest::newRow("empty") << "" << false;
        // clang-format on
    }

    void test_isPasswordStrong() {
        QFETCH(QString, text);
        QFETCH(bool, strong);
        QCOMPARE(StringAddition::isPasswordStrong(text), strong);
    }

    void test_masked_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        // clang-format off
        QTest::newRow("null") << QString() << QString();
        QTest::newRow("empty") << "" << "";
        QTest::newRow("3 characters unchanged") << "abc" << "abc";
        QTest::newRow("4 characters") << "abcd" << "*bcd";
        QTest::newRow("5 characters") << "abcde" << "*bcde";
        QTest::newRow("6 characters") << "abcdef" << "abcdef";
        QTest::newRow("7 characters") << "abcdefg" << "*bcdefg";
        // The length is kept: the last six of the ten characters stay and the four before them
        // become stars.
        QTest::newRow("10 characters") << "0123456789" << "****456789";
        // clang-format on
    }

    void test_masked() {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(StringAddition::masked(text), masked);
        // Null has to stay null and empty has to stay empty, which the comparison above cannot
        // tell apart.
        QCOMPARE(StringAddition::masked(text).isNull(), masked.isNull());
    }

    // Only the first match in the text counts: "a key=value b=c" yields the groups of key=value,
    // and b=c is ignored. The column "first" holds group 1, or an empty text where there is no
    // match, no group, or a group that took no part.
    void test_regex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("groups"); // whole match, then each group
        QTest::addColumn<QString>("first");
        // clang-format off
        QTest::newRow("two groups")
            << "a key=value b=c" << "(\\w+)=(\\w+)" << QStringList{"key=value", "key", "value"} << "key";
        QTest::newRow("no match") << "abc" << "\\d+" << QStringList() << "";
        QTest::newRow("no groups") << "v2.5" << "\\d" << QStringList{"2"} << "";
        QTest::newRow("group without part in the match")
            << "b" << "(a)|(b)" << QStringList{"b", "", "b"} << "";
        // An invalid pattern has to look just like one that does not match: an empty list, an
        // empty group and no match, without a failure the caller must handle.
        QTest::newRow("pattern that does not compile") << "(abc" << "(" << QStringList() << "";
        // clang-format on
    }

    void test_regex() {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QStringList, groups);
        QFETCH(QString, first);
        QCOMPARE(StringAddition::matchWithRegex(text, pattern), groups);
        QCOMPARE(StringAddition::firstMatchedGroupWithRegex(text, pattern), first);
        // The loop goes one step past either end of the list. With three entries it asks for -1 to
        // 3, and both -1 and 3 must give an empty text instead of reading outside the list.
        for (int index = -1; index <= groups.size(); ++index) {
            const QString expected = index >= 0 && index < groups.size() ? groups[index] : "";
            const QString group = StringAddition::matchWithRegexAtIndex(text, pattern, index);
            QCOMPARE(group, expected);
            // Callers get an empty text, never null, even for an index out of range or a group
            // without a part in the match.
            QVERIFY(!group.isNull());
        }
        const QRegularExpressionMatch match =
            StringAddition::firstMatchedResultWithRegex(text, pattern);
        QCOMPARE(match.hasMatch(), !groups.isEmpty());
        // The guard is needed because first() must not be called on an empty list.
        if (match.hasMatch()) {
            QCOMPARE(match.captured(0), groups.first());
        }
    }

    void test_digests_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sha1");
        QTest::addColumn<QString>("sha256");
        // clang-format off
        QTest::newRow("abc")
            << "abc" << "a9993e364706816aba3e25717850c26c9cd0d89d"
            << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("empty")
            << "" << "da39a3ee5e6b4b0d3255bfef95601890afd80709"
            << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        // The explicit length of 7 keeps the NUL and "def" in the text. SHA-1 covers all seven
        // bytes, whereas SHA-256 sees only "abc" and so equals the value of the first row.
        QTest::newRow("SHA-256 stops at the first NUL")
            << QString::fromUtf8("abc\0def", 7) << "487b1975d97215516d7267dff3557c0676956056"
            << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        // One character, two bytes in UTF-8. Hashing it as Latin-1 would feed in the single byte
        // e9 and give other digests.
        QTest::newRow("UTF-8 bytes")
            << QString::fromUtf8("\xc3\xa9") << "bf15be717ac1b080b4f1c456692825891ff5073d"
            << "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c";
        // clang-format on
    }

    void test_digests() {
        QFETCH(QString, text);
        QFETCH(QString, sha1);
        QFETCH(QString, sha256);
        QCOMPARE(StringAddition::sha1(text), sha1);
        QCOMPARE(StringAddition::sha256(text), sha256);
    }

    void test_xor_data() {
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("word") << "hello";
        // 113 characters in all, so a key shorter than that has to be used more than once.
        QTest::newRow("longer than the key") << QString(100, 'x') + "0123456789 !?";
        QTest::newRow("empty") << "";
        // clang-format on
    }

    // XOR with the same key undoes itself, so one function both encodes and decodes. The size
    // holds because ASCII text stays one byte per character after the XOR.
    void test_xor() {
        QFETCH(QString, text);
        const QString once = StringAddition::xorString(text);
        // An empty input must give an empty text that is not null; null is kept for null input and
        // for bytes that are not valid UTF-8 afterwards.
        QVERIFY(!once.isNull());
        QCOMPARE(once.size(), text.size());
        if (!text.isEmpty()) {
            QVERIFY(once != text);
        }
        QCOMPARE(StringAddition::xorString(once), text);
    }

    void test_xorOfTextOutsideAscii() {
        // The high bit stays, so lead and continuation bytes no longer fit.
        QVERIFY(StringAddition::xorString(QString::fromUtf8("\xc3\xa9t\xc3\xa9")).isNull());
        QVERIFY(StringAddition::xorString(QString()).isNull());
    }

    void test_secondsToMMHHSS_data() {
        QTest::addColumn<quint64>("seconds");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("zero") << quint64(0) << "0:00:00";
        QTest::newRow("59 s") << quint64(59) << "0:00:59";
        // 3661 is 3600 + 60 + 1. The order is hours, minutes, seconds; the hours have no leading
        // zero, the other two have two digits.
        QTest::newRow("1 h 1 min 1 s") << quint64(3661) << "1:01:01";
        QTest::newRow("hours not wrapped") << quint64(100 * 3600 + 5) << "100:00:05";
        // clang-format on
    }

    void test_secondsToMMHHSS() {
        QFETCH(quint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(StringAddition::secondsToMMHHSS(seconds), text);
    }

    void test_durationStringFromSeconds_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // A double, so the sums in the rows have the type of the "seconds" column; an int value
        // would not match the column type.
        const double day = 86400;
        // clang-format off
        QTest::newRow("below 1 s counts 1") << "en" << 0.5 << "1 sec";
        QTest::newRow("zero counts 1") << "en" << 0.0 << "1 sec";
        QTest::newRow("negative counts 1") << "en" << -30.0 << "1 sec";
        // Ordering comparisons with NaN are false, so a lower limit written as "seconds < 1" would
        // let it through to the conversion into an integer.
        QTest::newRow("not a number counts 1") << "en" << qQNaN() << "1 sec";
        QTest::newRow("fraction dropped") << "en" << 59.9 << "59 sec";
        QTest::newRow("minutes") << "en" << 61.0 << "1 min 1 sec";
        // The text starts at the largest unit that is not zero and keeps all smaller ones, even at
        // 0. Without days the hour word is "hrs" even for 1; with days, the rows below expect "hr"
        // for 0 and 1 and "hrs" for 5.
        QTest::newRow("hours always plural word") << "en" << 3600.0 << "1 hrs 0 min 0 sec";
        QTest::newRow("one of each") << "en" << day + 3661 << "1 day 1 hr 1 min 1 sec";
        QTest::newRow("days, no hours") << "en" << 2 * day + 62 << "2 days 0 hr 1 min 2 sec";
        QTest::newRow("days and hours") << "en" << 3 * day + 5 * 3600 << "3 days 5 hrs 0 min 0 sec";
        QTest::newRow("German") << "de" << day + 2 * 3600 + 7 << "1 Tag 2 Std. 0 Min. 7 Sek.";
        QTest::newRow("Russian") << "ru" << 45.0 << "45 с";
        // A language without a table must not give an empty text: the lookup falls back to the
        // keys, and the numbers keep their places.
        QTest::newRow("no table: the keys")
            << "xx" << day << "1 ManageUpdates_UpdateGui_day 0 ManageUpdates_UpdateGui_hour "
                              "0 ManageUpdates_UpdateGui_minutes 0 seconds";
        // clang-format on
    }

    void test_durationStringFromSeconds() {
        QFETCH(QString, language);
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // The function takes no language, so the code goes through the shared manager. It stays
        // stored after the test, which is why each row sets its own.
        AppStorageManager::sharedManager()->storeAppLanguageCode(language);
        QCOMPARE(StringAddition::durationStringFromSeconds(seconds), text);
    }

    void test_devTestMasked() {
        QStringList lines;
        // The hook holds a reference to the local list. It is removed before the first check,
        // because a failed QVERIFY or QCOMPARE returns at once and would leave the hook pointing
        // at a dead list.
        const int hook = platform::Log::addHook([&lines](const platform::LogRecord& r) {
            if (r.level == platform::LogLevel::Plain) {
                lines.append(r.message);
            }
        });
        const bool result = StringAddition::devTestMasked();
        platform::Log::removeHook(hook);
        QVERIFY(result);
        QCOMPARE(lines.size(), 52);
        QCOMPARE(lines[0], QStringLiteral("test=0\nstring=\"(null)\"\nmasked=\"(null)\""));
        QCOMPARE(lines[1], QStringLiteral("test=1\nstring=\"\"\nmasked=\"\""));
        // The dot has to match line breaks too, so that a test string containing one still fits
        // the pattern.
        static const QRegularExpression shape(
            QStringLiteral("^test=(\\d+)\nstring=\"(.*)\"\nmasked=\"(.*)\"$"),
            QRegularExpression::DotMatchesEverythingOption);
        for (int i = 2; i < 52; ++i) {
            const QRegularExpressionMatch match = shape.match(lines[i]);
            QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
            QCOMPARE(match.captured(1).toInt(), i);
            QCOMPARE(match.captured(2).size(), i + 1);
            QCOMPARE(match.captured(3), StringAddition::masked(match.captured(2)));
        }
    }
};

// No GUI application is created. The include below is needed because a class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(TestStringExtensions)
#include "tst_StringExtensions.moc"
