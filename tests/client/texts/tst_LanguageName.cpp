/*
 * Checks two lookups with data tables: the name to show for a language code under a given locale,
 * and the native name for an English one. Qt Test runs a test function once per row of the _data
 * function that shares its name. The first test also checks the flag that tells whether a native
 * name took the place of the locale's own wording.
 */
#include "LanguageName.h"

#include <QtTest>

class TestLanguageName : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void test_shownName_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name"); // null: no name
        QTest::addColumn<bool>("native");

        const char* english = "en_US";
        // clang-format off
        QTest::newRow("German") << "de" << english << "Deutsch" << true;
        QTest::newRow("French") << "fr" << english << "Français" << true;
        QTest::newRow("Swedish") << "sv" << english << "Svenska" << true;
        QTest::newRow("Finnish") << "fi" << english << "Suomi" << true;
        QTest::newRow("Spanish") << "es" << english << "Español" << true;
        QTest::newRow("Norwegian") << "no" << english << "Norsk" << true;
        QTest::newRow("Danish") << "da" << english << "Dansk" << true;
        QTest::newRow("Italian") << "it" << english << "Italiano" << true;
        QTest::newRow("Portuguese") << "pt" << english << "Português" << true;
        QTest::newRow("British locale") << "de" << "en_GB" << "Deutsch" << true;
        QTest::newRow("POSIX locale") << "pt" << "en_US_POSIX" << "Português" << true;
        QTest::newRow("English itself") << "en" << english << "English" << false;
        QTest::newRow("outside the nine") << "ru" << english << "Russian" << false;
        // Close names do not count: "nb" yields "Norwegian Bokmål", which differs from the
        // "Norwegian" of "no", so it stays in English.
        QTest::newRow("Bokmal is not Norwegian") << "nb" << english << "Norwegian Bokmål" << false;
        QTest::newRow("French locale") << "de" << "fr_FR" << "allemand" << false;
        QTest::newRow("Russian locale") << "en" << "ru_RU" << "английский" << false;
        // The text equals that of the first row, but here it is the locale's own word for German.
        // Only the flag tells the two cases apart.
        QTest::newRow("own locale") << "de" << "de_DE" << "Deutsch" << false;
        QTest::newRow("unknown code") << "zz" << english << QString() << false;
        QTest::newRow("empty code") << "" << english << QString() << false;
        QTest::newRow("not a code") << "12" << english << QString() << false;
        // clang-format on
    }

    void test_shownName() {
        QFETCH(QString, code);
        QFETCH(QString, locale);
        QFETCH(QString, name);
        QFETCH(bool, native);
        // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails in
        // either case.
        bool replaced = !native;
        const QString shown = LanguageName::shownName(code, locale, &replaced);
        QCOMPARE(shown, name);
        // QString compares null and empty as equal, so the line above would accept "" where null
        // is expected.
        QCOMPARE(shown.isNull(), name.isNull());
        QCOMPARE(replaced, native);
    }

    void test_nativeNameNeedsTheExactEnglishName_data() {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("native");
        // clang-format off
        QTest::newRow("exact") << "Danish" << "Dansk";
        QTest::newRow("lower case") << "danish" << QString();
        QTest::newRow("regional name") << "Swiss High German" << QString();
        QTest::newRow("null") << QString() << QString();
        // clang-format on
    }

    void test_nativeNameNeedsTheExactEnglishName() {
        QFETCH(QString, english);
        QFETCH(QString, native);
        QCOMPARE(LanguageName::nativeName(english), native);
    }
};

QTEST_GUILESS_MAIN(TestLanguageName)
#include "tst_LanguageName.moc"
