/*
 * Checks how JSON text becomes a strings table and how a Bundle finds and rereads such tables in
 * the "strings" folder of its resources. The parse rows hand bytes straight to
 * StringsTable::parse, while the other tests write real files through a BundleFixture and ask a
 * Bundle about them. The reread test is one sequence on a single Bundle, so each step relies on
 * the file state left by the one before.
 */
#include "Bundle.h"
#include "Log.h"
#include "StringsTable.h"

#include "BundleFixture.h"

#include <QtTest>

using platform::Bundle;
using platform::StringsTable;

class TestStringsTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // List a row's keys in sorted order, because the test sorts what it finds before comparing. No
    // keys does not imply an error: "{}" is a valid table without entries.
    void test_parse_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("error");
        // clang-format off
        QTest::newRow("object of texts")
            << QByteArray(R"({"a": "1", "b c": "2"})") << QStringList{"a", "b c"} << false;
        // Entries of another type are skipped one by one and are no error, so one bad value does
        // not cost the table its good texts.
        QTest::newRow("non-text entries left out")
            << QByteArray(R"({"a": "1", "n": 2, "o": {}, "l": [], "z": null, "t": true})") << QStringList{"a"} << false;
        QTest::newRow("empty object") << QByteArray("{}") << QStringList() << false;
        // Well-formed JSON, but the top level has to be an object.
        QTest::newRow("array") << QByteArray(R"(["a"])") << QStringList() << true;
        QTest::newRow("cut short") << QByteArray(R"({"a": "1")") << QStringList() << true;
        // Zero bytes count as a failure, unlike "{}".
        QTest::newRow("empty file") << QByteArray() << QStringList() << true;
        QTest::newRow("not UTF-8 JSON") << QByteArray("\xff\xfe{") << QStringList() << true;
        // clang-format on
    }

    void test_parse() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, keys);
        QFETCH(bool, error);
        QString reason;
        QStringList found = StringsTable::parse(bytes, &reason).keys();
        // Makes the comparison independent of the order in which the table returns its keys.
        found.sort();
        QCOMPARE(found, keys);
        // Only the presence of a reason is compared, so its wording may change, but a failure that
        // leaves it empty would count as success here.
        QCOMPARE(!reason.isEmpty(), error);
    }

    void test_changedFileIsReadAgain() {
        BundleFixture fixture;
        QVERIFY(QDir(fixture.resourcePath()).mkpath("strings"));
        const QString path = fixture.resourcePath() + "/strings/de.json";
        // Created before the file exists and kept to the end, so the later lookups show that this
        // same object notices changes on disk.
        const Bundle bundle(fixture.path());
        QCOMPARE(bundle.pathForStringsTable("de"), QString());
        // Without a table the lookup returns the key, or the fallback when one is given, as the
        // next line shows.
        QCOMPARE(bundle.localizedStringForKey("a", QString(), "de"), QStringLiteral("a"));
        QCOMPARE(bundle.localizedStringForKey("a", "fallback", "de"), QStringLiteral("fallback"));

        QVERIFY(BundleFixture::write(path, R"({"a": "eins"})"));
        // The earlier miss must not stick: the same Bundle has to find the file now that it
        // exists.
        QCOMPARE(bundle.pathForStringsTable("de"), path);
        QCOMPARE(bundle.localizedStringForKey("a", QString(), "de"), QStringLiteral("eins"));

        // Another size, so the change shows even within the same second.
        QVERIFY(BundleFixture::write(path, R"({"a": "zwei!"})"));
        QCOMPARE(bundle.localizedStringForKey("a", QString(), "de"), QStringLiteral("zwei!"));

        QStringList lines;
        // Hooked in only after the good reads, so the count below covers just the broken file.
        const int hook = platform::Log::addHook(
            [&lines](const platform::LogRecord& r) { lines.append(r.message); });
        QVERIFY(BundleFixture::write(path, R"({"a": )"));
        // The cut-off file replaces the good one: the key comes back, not the "zwei!" read before.
        QCOMPARE(bundle.localizedStringForKey("a", QString(), "de"), QStringLiteral("a"));
        // The repeat is deliberate: a second lookup in the same unreadable file must not log
        // again.
        QCOMPARE(bundle.localizedStringForKey("a", QString(), "de"), QStringLiteral("a"));
        platform::Log::removeHook(hook);
        QCOMPARE(lines.size(), 1); // reported once per version of the file
        QVERIFY2(lines.first().startsWith("|StringsTable| Unreadable strings table '" + path),
                 qPrintable(lines.first()));
    }

    void test_tableNames_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("found");
        // clang-format off
        QTest::newRow("code") << "de" << true;
        QTest::newRow("empty") << "" << false;
        // Joined to the strings folder, this would lead to the existing de.json, so the row shows
        // that the name is refused, not that a file is missing.
        QTest::newRow("path") << "../strings/de" << false;
        // The test does write .de.json, so here too it is the name that is turned down.
        QTest::newRow("hidden") << ".de" << false;
        QTest::newRow("absent") << "fr" << false;
        // clang-format on
    }

    void test_tableNames() {
        QFETCH(QString, table);
        QFETCH(bool, found);
        BundleFixture fixture;
        QVERIFY(QDir(fixture.resourcePath()).mkpath("strings"));
        QVERIFY(BundleFixture::write(fixture.resourcePath() + "/strings/de.json", "{}"));
        QVERIFY(BundleFixture::write(fixture.resourcePath() + "/strings/.de.json", "{}"));
        // Tests for null, not for empty: a miss has to return a null string.
        QCOMPARE(!Bundle(fixture.path()).pathForStringsTable(table).isNull(), found);
    }
};

QTEST_GUILESS_MAIN(TestStringsTable)
#include "tst_StringsTable.moc"
