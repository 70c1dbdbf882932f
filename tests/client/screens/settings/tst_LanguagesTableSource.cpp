// The language list: its rows from the configuration's offered languages in
// the user's locale, their order, and the pick it posts from a real table.

#include "AppStorageManager.h"
#include "Bundle.h"
#include "BundleFixture.h"
#include "LocalString.h"
#include "LogCapture.h"
#include "NotificationCenter.h"
#include "settings/LanguagesTableSource.h"
#include "settings/LanguageTableView.h"

#include <QtTest>

#include <memory>

using platform::LogLevel;

namespace {

const QString TableSubsystem = QStringLiteral("vor.urovivarad.ira.var.uruzirez.localization");

// Filters on subsystem and level, so lines other parts of the client log during a case don't enter
// the comparison.
QStringList errorLines(const LogCapture& log) {
    QStringList lines;
    for (const auto& record : log.records()) {
        if (record.subsystem == TableSubsystem && record.level == LogLevel::Error) {
            lines << record.message;
        }
    }
    return lines;
}

// Reads each row through index() and data() with the default display role, so the names compared
// are those a view would show, in model order.
QStringList rowNames(const LanguagesTableSource& source) {
    QStringList names;
    for (int row = 0; row < source.rowCount(); ++row) {
        names << source.data(source.index(row, 0)).toString();
    }
    return names;
}

} // namespace

// Each row case runs in a fixed sequence: offer() installs a bundle with the wanted configuration,
// LANG is set, and only then is a source built and read. The bundle path and LANG are
// process-wide, so cleanup() puts them back after every case.
class TestLanguagesTableSource : public QObject {
    Q_OBJECT

private:
    void offer(const QVariant& localizations) {
        m_bundle.reset(new BundleFixture);
        QVERIFY(m_bundle->writeInfo({{"CFBundleIdentifier", "org.example.screens.languages"}}));
        QVariantMap common;
        // An invalid variant leaves the key out of the plist altogether, which is a different
        // input from an empty list.
        if (localizations.isValid()) {
            common.insert("Localizations", localizations);
        }
        QVERIFY(m_bundle->writeResource("CommonConfig.plist", common));
        platform::Bundle::setMainBundlePath(m_bundle->path());
        // The app language stays "en" in every case while LANG varies; the German case still
        // expects "Englisch", so the names follow the locale and not this setting.
        AppStorageManager::sharedManager()->storeAppLanguageCode("en");
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_folders.isValid());
        // Must come before the first offer(), whose stored language code would otherwise go to the
        // configuration folder of whoever runs the test.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_folders.filePath("config")));
        // Both variables take precedence over LANG, so a value inherited from the environment
        // would override the locale each case sets.
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
    }
    void cleanup() {
        platform::Bundle::setMainBundlePath(QString());
        qputenv("LANG", "en_US.UTF-8");
    }

    void test_rows_data() {
        QTest::addColumn<QVariant>("offered");
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("errors");
        const QString missing =
            QStringLiteral("WARNING. Missing localization for LanguageName='%1''");

        // Rows are ordered by shown name, not by the offered order: fr, en, de becomes Deutsch,
        // English, Français. rows and codes are parallel lists, so a change to one needs the same
        // change in the other.
        QTest::newRow("English locale: own names, English kept")
            << QVariant(QVariantList{"fr", "en", "de"}) << QByteArray("en_US.UTF-8")
            << QStringList{"Deutsch", "English", "Français"} << QStringList{"de", "en", "fr"}
            << QStringList{missing.arg("English")};
        QTest::newRow("German locale: the locale's names, each logged")
            << QVariant(QVariantList{"de", "en", "fr"}) << QByteArray("de_DE.UTF-8")
            << QStringList{"Deutsch", "Englisch", "Französisch"} << QStringList{"de", "en", "fr"}
            << QStringList{missing.arg("Deutsch"), missing.arg("Englisch"),
                           missing.arg("Französisch")};
        QTest::newRow("Russian locale: the locale's names")
            << QVariant(QVariantList{"ru", "it"}) << QByteArray("ru_RU.UTF-8")
            << QStringList{"итальянский", "русский"} << QStringList{"it", "ru"}
            << QStringList{missing.arg("русский"), missing.arg("итальянский")};
        // The unknown code causes two lines, one for the failed name lookup and one for the code
        // used as its name; with the line for English that makes three.
        QTest::newRow("a code without a name: the code itself")
            << QVariant(QVariantList{"zz", "en"}) << QByteArray("en_US.UTF-8")
            << QStringList{"English", "zz"} << QStringList{"en", "zz"}
            << QStringList{missing.arg("English"),
                           "FATAL INTERNAL ERROR = 'Unknown LanguageName for LanguageCode='zz''",
                           missing.arg("zz")};
        QTest::newRow("offered twice: one row")
            << QVariant(QVariantList{"it", "it"}) << QByteArray("en_US.UTF-8")
            << QStringList{"Italiano"} << QStringList{"it"} << QStringList();
        // The empty string, the number and the nested list are dropped without an error line; the
        // "de" inside the nested list must not surface as a row.
        QTest::newRow("entries that are no codes: left out")
            << QVariant(QVariantList{"es", "", 7, QVariantList{"de"}}) << QByteArray("en_US.UTF-8")
            << QStringList{"Español"} << QStringList{"es"} << QStringList();
        QTest::newRow("no Localizations: no rows")
            << QVariant() << QByteArray("en_US.UTF-8") << QStringList() << QStringList()
            << QStringList();
    }
    void test_rows() {
        QFETCH(QVariant, offered);
        QFETCH(QByteArray, locale);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, codes);
        QFETCH(QStringList, errors);
        offer(offered);
        qputenv("LANG", locale);
        // Capturing starts before the source is built, so lines logged during its construction
        // count too.
        LogCapture log;
        LanguagesTableSource source;
        QCOMPARE(rowNames(source), rows);
        QCOMPARE(source.rowCodes(), codes);
        QCOMPARE(source.tableData().size(), codes.size());
        QStringList logged = errorLines(log);
        // The order of the lines follows the configuration's.
        logged.sort();
        // Sorting both sides ignores order but not repetition: a line logged twice still fails the
        // comparison.
        errors.sort();
        QCOMPARE(logged, errors);
    }

    void test_compareNumerically_data() {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("order");
        QTest::newRow("letters") << "Deutsch"
                                 << "English" << -1;
        QTest::newRow("equal") << "Italiano"
                               << "Italiano" << 0;
        QTest::newRow("prefix first") << "Norsk"
                                      << "Norsk bokmål" << -1;
        QTest::newRow("by unit, capitals first") << "Zulu"
                                                 << "afrikaans" << -1;
        // Compared by unit, "9" would come after the "1" of "10"; read as numbers, 9 is below 10
        // and the result is -1.
        QTest::newRow("digits by value") << "Item 9"
                                         << "Item 10" << -1;
        QTest::newRow("digits by value, reversed") << "Item 10"
                                                   << "Item 9" << 1;
        // The digits 010 count as 10, which is above 9; a comparison by unit would stop at "0"
        // against "9" and give -1.
        QTest::newRow("leading zeros") << "v010"
                                       << "v9" << 1;
        QTest::newRow("digit before letter") << "1a"
                                             << "a" << -1;
        QTest::newRow("after equal numbers the rest") << "2b"
                                                      << "2a" << 1;
    }
    void test_compareNumerically() {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, order);
        QCOMPARE(LanguagesTableSource::compareNumerically(left, right), order);
        // Swapping the arguments must flip the sign exactly, as a sort needs a consistent order;
        // equal strings give 0 both ways.
        QCOMPARE(LanguagesTableSource::compareNumerically(right, left), -order);
    }

    void test_selectionPostsOnlyChanges() {
        offer(QVariantList{"de", "en", "fr"});
        LanguagesTableSource source;
        LanguageTableView table;
        // The source is declared before the table and so destroyed after it, which keeps it alive
        // for as long as the table is attached.
        source.attachTo(&table);
        table.resize(200, 120);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table, 30000));

        QList<QVariantMap> posted;
        QObject context;
        const auto token = platform::NotificationCenter::defaultCenter()->addObserver(
            "LANGUAGE_SELECTED", &context,
            [&posted](const platform::Notification& n) { posted << n.userInfo; });
        auto clickRow = [&table](int row) {
            // visualRect() gives viewport coordinates, so the click goes to the viewport and not
            // to the table itself.
            QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier,
                              table.visualRect(table.model()->index(row, 0)).center());
        };
        // Row 2 is Français once de, en, fr are sorted by name; the user info is a single entry
        // from code to name.
        clickRow(2);
        QCOMPARE(posted, QList<QVariantMap>({{{"fr", "Français"}}}));
        // A click on the row already selected changes nothing and must not post again.
        clickRow(2);
        QCOMPARE(posted.size(), 1);
        // Emptying the selection is a change without a picked language, so the count stays at 1.
        table.clearSelection();
        QCOMPARE(posted.size(), 1);
        clickRow(0);
        QCOMPARE(posted.last(), QVariantMap({{"de", "Deutsch"}}));
        QCOMPARE(posted.size(), 2);
        platform::NotificationCenter::defaultCenter()->removeObserver(token);
    }

private:
    QTemporaryDir m_folders;
    // Kept as a member because the bundle has to exist after offer() returns, while the source
    // reads from its path.
    std::unique_ptr<BundleFixture> m_bundle;
};

QTEST_MAIN(TestLanguagesTableSource)
#include "tst_LanguagesTableSource.moc"
