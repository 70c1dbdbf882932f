/*
 * Checks how POSIX locale names and environment variables turn into language tags, an ordered list
 * of preferred languages and a locale name. Rows give variables as "NAME=value" strings, and
 * environment() turns them into the QProcessEnvironment passed to SystemLocale, so the environment
 * of the test process need not be changed. The three tests build on each other in meaning: the
 * list holds tags of the form the first test checks, and the locale name follows the same order of
 * variables.
 */
#include "SystemLocale.h"

#include <QtTest>

using platform::SystemLocale;

namespace {
QProcessEnvironment environment(const QStringList& assignments) {
    QProcessEnvironment env;
    for (const QString& assignment : assignments) {
        // Splits at the first "=" only, so "A=b=c" would give A the value "b=c". "LC_ALL=" inserts
        // the name with an empty value, which is what the row on an empty LC_ALL needs.
        env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    }
    return env;
}
} // namespace

class TestSystemLocale : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void test_languageTag_data() {
        QTest::addColumn<QString>("posix");
        QTest::addColumn<QString>("tag");
        // clang-format off
        QTest::newRow("language") << "de" << "de";
        QTest::newRow("territory") << "de_CH" << "de-CH";
        QTest::newRow("codeset") << "pt_BR.UTF-8" << "pt-BR";
        // Codeset and modifier are both cut: "de_DE.ISO-8859-15@euro" becomes "de_DE", then
        // "de-DE".
        QTest::newRow("modifier") << "de_DE.ISO-8859-15@euro" << "de-DE";
        // The modifier is dropped rather than turned into a script, so the result is plain "sr".
        QTest::newRow("modifier without territory") << "sr@latin" << "sr";
        QTest::newRow("three-letter language") << "fil_PH.UTF-8" << "fil-PH";
        QTest::newRow("numeric region") << "es_419" << "es-419";
        // Case is normalised by part: language in lower case, region in upper case.
        QTest::newRow("odd case") << "EN_us" << "en-US";
        // C and POSIX name no language, so the tag is empty, with or without a codeset.
        QTest::newRow("C") << "C" << QString();
        QTest::newRow("C with codeset") << "C.UTF-8" << QString();
        QTest::newRow("POSIX") << "POSIX" << QString();
        QTest::newRow("empty") << "" << QString();
        // A name of the wrong form is refused as a whole. The same holds for "de DE" below, which
        // does not shrink to "de".
        QTest::newRow("path") << "../../etc/passwd" << QString();
        QTest::newRow("blank inside") << "de DE" << QString();
        // clang-format on
    }

    void test_languageTag() {
        QFETCH(QString, posix);
        QFETCH(QString, tag);
        // QString compares null and empty as equal, so rows without a tag accept either.
        QCOMPARE(SystemLocale::languageTag(posix), tag);
    }

    void test_preferredLanguages_data() {
        QTest::addColumn<QStringList>("env");
        // The order counts: the most preferred language comes first.
        QTest::addColumn<QStringList>("languages");
        // clang-format off
        QTest::newRow("LANG only") << QStringList{"LANG=de_CH.UTF-8"} << QStringList{"de-CH"};
        // The entries of LANGUAGE are split at ":" and keep their order, and the language of the
        // locale itself follows: fr-CA, fr, en, then de-DE.
        QTest::newRow("LANGUAGE before the locale")
            << QStringList{"LANGUAGE=fr_CA:fr:en", "LANG=de_DE.UTF-8"} << QStringList{"fr-CA", "fr", "en", "de-DE"};
        // The first of these variables with a value decides alone. The languages of the others are
        // not appended as further choices.
        QTest::newRow("LC_ALL over LC_MESSAGES over LANG")
            << QStringList{"LC_ALL=it_IT.UTF-8", "LC_MESSAGES=es_ES.UTF-8", "LANG=de_DE.UTF-8"} << QStringList{"it-IT"};
        QTest::newRow("LC_MESSAGES over LANG")
            << QStringList{"LC_MESSAGES=es_ES.UTF-8", "LANG=de_DE.UTF-8"} << QStringList{"es-ES"};
        QTest::newRow("empty LC_ALL is unset")
            << QStringList{"LC_ALL=", "LANG=ru_RU.UTF-8"} << QStringList{"ru-RU"};
        // LANGUAGE counts only when the locale itself names a language. C.UTF-8 names none, so
        // "de" is not used and the list is empty.
        QTest::newRow("LANGUAGE ignored under C")
            << QStringList{"LANGUAGE=de", "LANG=C.UTF-8"} << QStringList();
        QTest::newRow("LANGUAGE ignored without a locale")
            << QStringList{"LANGUAGE=de"} << QStringList();
        // LANGUAGE yields de-DE, an empty entry, de-DE again and en, and LANG adds de-DE once
        // more. Each tag stays at its first place, leaving de-DE and en.
        QTest::newRow("repeats and empty entries dropped")
            << QStringList{"LANGUAGE=de_DE::de_DE:en", "LANG=de_DE.UTF-8"} << QStringList{"de-DE", "en"};
        QTest::newRow("nothing set") << QStringList() << QStringList();
        // clang-format on
    }

    void test_preferredLanguages() {
        QFETCH(QStringList, env);
        QFETCH(QStringList, languages);
        QCOMPARE(SystemLocale::preferredLanguages(environment(env)), languages);
    }

    void test_currentLocaleName_data() {
        QTest::addColumn<QStringList>("env");
        // The locale name keeps the underscore, unlike the tags above, but loses its codeset.
        QTest::addColumn<QString>("locale");
        // clang-format off
        QTest::newRow("LANG") << QStringList{"LANG=fr_FR.UTF-8"} << "fr_FR";
        QTest::newRow("LC_ALL first")
            << QStringList{"LC_ALL=de_AT.UTF-8", "LANG=fr_FR.UTF-8"} << "de_AT";
        // LANGUAGE affects just the list of languages. The locale still comes from LANG.
        QTest::newRow("LANGUAGE does not name the locale")
            << QStringList{"LANGUAGE=ru", "LANG=fr_FR.UTF-8"} << "fr_FR";
        // There is always a name to return here: C and an empty environment both give en_US_POSIX,
        // while the language list for an empty environment stays empty.
        QTest::newRow("C") << QStringList{"LANG=C"} << "en_US_POSIX";
        QTest::newRow("nothing set") << QStringList() << "en_US_POSIX";
        // clang-format on
    }

    void test_currentLocaleName() {
        QFETCH(QStringList, env);
        QFETCH(QString, locale);
        QCOMPARE(SystemLocale::currentLocaleName(environment(env)), locale);
    }
};

QTEST_GUILESS_MAIN(TestSystemLocale)
#include "tst_SystemLocale.moc"
