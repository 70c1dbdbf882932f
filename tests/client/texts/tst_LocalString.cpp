/*
 * Tests how a text is found for a key: which language is chosen and stored, which table is read,
 * and how the application name is put in. Most tests build a small bundle with its own
 * configuration and string tables, make it the main bundle, inject the preferred languages, and
 * then ask LocalString. The main bundle path, the preferred languages source, the stored language
 * and the environment are shared by the whole process, so cleanup or the test itself puts them
 * back. The last test reads the tables of the built bundle instead.
 */
#include "AppStorageManager.h"
#include "Bundle.h"
#include "LocalString.h"
#include "Log.h"

#include "BundleFixture.h"

#include <QtTest>

using platform::Bundle;
using platform::LogLevel;
using platform::LogRecord;

namespace {

// The tables differ in their keys on purpose: French lacks "welcome" while English has it, which
// shows whether a lookup falls back. "empty" is present without text, to tell an empty entry from
// a missing one.
const QByteArray germanTable = R"({
  "greeting": "Hallo",
  "welcome": "Willkommen bei <app_name>",
  "twice": "<app_name> ist <app_name>",
  "empty": ""
})";
const QByteArray frenchTable = R"({"greeting": "Bonjour"})";
const QByteArray englishTable = R"({"greeting": "Hello", "welcome": "Welcome to <app_name>"})";

// Invalid: no "Localizations" in the configuration.
QVariant localizations(const QStringList& codes) {
    return codes.isEmpty() ? QVariant() : QVariant(QVariantList(codes.begin(), codes.end()));
}

// Collects log records from construction to destruction. The hook holds a pointer to this object,
// so it must be removed before the object goes, and a copy would not receive any records.
class LogCapture {
public:
    LogCapture() {
        m_id = platform::Log::addHook([this](const LogRecord& r) { m_records.append(r); });
    }
    ~LogCapture() { platform::Log::removeHook(m_id); }
    bool contains(LogLevel level, const QString& message) const {
        for (const LogRecord& r : m_records) {
            // The whole message has to match, not a part of it, and the record must also come from
            // the right subsystem and category.
            if (r.level == level && r.message == message &&
                r.subsystem == QLatin1String("vaz.urozereder.udu.vav.localization") &&
                r.category == QLatin1String("Manager")) {
                return true;
            }
        }
        return false;
    }

private:
    int m_id = 0;
    QList<LogRecord> m_records;
};

} // namespace

class TestLocalString : public QObject {
    Q_OBJECT

private:
    // A bundle with its own user-defaults domain, the configuration and the tables.
    void makeBundle(const QVariant& offered, const QMap<QString, QByteArray>& tables) {
        m_fixture.reset(new BundleFixture);
        QVERIFY(m_fixture->writeInfo({{"CFBundleIdentifier", "org.example.texts.localstring"}}));
        QVariantMap common{{"Host URL", "http://127.0.0.1:1"}};
        // An invalid variant leaves the "Localizations" key out altogether, which is not the same
        // as storing an empty list.
        if (offered.isValid()) {
            common.insert("Localizations", offered);
        }
        QVERIFY(m_fixture->writeResource("CommonConfig.plist", common));
        QVERIFY(QDir(m_fixture->resourcePath()).mkpath("strings"));
        for (auto it = tables.begin(); it != tables.end(); ++it) {
            QVERIFY(BundleFixture::write(
                m_fixture->resourcePath() + "/strings/" + it.key() + ".json", it.value()));
        }
        // The path comes first, so that the removal below acts on this bundle's domain. The
        // identifier is the same for all fixtures, and a language left under it would otherwise
        // decide the next lookup.
        Bundle::setMainBundlePath(m_fixture->path());
        AppStorageManager::sharedManager()->removeAppLanguageCode();
    }

    static void preferLanguages(const QStringList& languages) {
        // The list is captured by value because the source is called later, after this function
        // has returned.
        LocalString::setPreferredLanguagesSource([languages] { return languages; });
    }

private Q_SLOTS:
    void initTestCase() {
        // A folder of our own inside the environment's settings folder: the
        // built bundle's domain is shared with other tests.
        const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        QVERIFY2(!config.isEmpty(), "runs inside the test environment");
        const QString own = config + QStringLiteral("/tst_LocalString");
        QVERIFY(QDir().mkpath(own));
        // Must happen before the first test touches the settings, so that they land in the new
        // folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(own));
    }

    // Runs after each test function and each data row. The storage is removed while the fixture is
    // still the main bundle; after the path is reset the call would reach another domain. Tests
    // without a fixture skip this step and so leave the built bundle's storage alone. The fixture
    // goes last, when nothing points to its folder any more.
    void cleanup() {
        if (m_fixture) {
            AppStorageManager::sharedManager()->removeAppStorage();
        }
        Bundle::setMainBundlePath(QString());
        LocalString::setPreferredLanguagesSource(nullptr);
        m_fixture.reset();
    }

    void test_lookup_data() {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QStringList>("offered"); // empty: no "Localizations"
        QTest::addColumn<QString>("stored");      // null: nothing stored
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language"); // stored afterwards

        const QStringList all{"en", "de", "fr"};
        const QString none;
        // clang-format off
        QTest::newRow("system language offered, region cut off")
            << QStringList{"de-CH", "en-US"} << all << none << "greeting" << "Hallo" << "de";
        QTest::newRow("script and region cut off")
            << QStringList{"de-Latn-AT"} << all << none << "greeting" << "Hallo" << "de";
        // Only the first preferred language counts: "de-DE" comes second and is offered, yet the
        // answer is English.
        QTest::newRow("system language not offered")
            << QStringList{"ja-JP", "de-DE"} << all << none << "greeting" << "Hello" << "en";
        QTest::newRow("no preferred language")
            << QStringList() << all << none << "greeting" << "Hello" << "en";
        // An empty first entry is not skipped in favour of "de"; it is treated as a language that
        // is not offered.
        QTest::newRow("empty first preferred language")
            << QStringList{"", "de"} << all << none << "greeting" << "Hello" << "en";
        QTest::newRow("comparison is case-sensitive")
            << QStringList{"DE-de"} << all << none << "greeting" << "Hello" << "en";
        // Without the list no system language counts as offered, so even "de" with an existing
        // table gives "en".
        QTest::newRow("no Localizations in the configuration")
            << QStringList{"de-DE"} << QStringList() << none << "greeting" << "Hello" << "en";
        QTest::newRow("stored language wins over the system's")
            << QStringList{"de-DE"} << all << "fr" << "greeting" << "Bonjour" << "fr";
        // The offered list matters only when a language is being chosen. A stored code is taken as
        // it is.
        QTest::newRow("stored language no longer offered is still used")
            << QStringList{"de-DE"} << QStringList{"en", "de"} << "fr" << "greeting" << "Bonjour" << "fr";
        QTest::newRow("application name replaced")
            << QStringList{"de"} << all << none << "welcome" << "Willkommen bei VPN by Calvenor" << "de";
        QTest::newRow("every application name replaced")
            << QStringList{"de"} << all << none << "twice" << "VPN by Calvenor ist VPN by Calvenor" << "de";
        QTest::newRow("application name key in every language")
            << QStringList{"fr"} << all << none << "<app_name>" << "VPN by Calvenor" << "fr";
        QTest::newRow("missing key gives the key")
            << QStringList{"de"} << all << none << "not_there" << "not_there" << "de";
        QTest::newRow("missing key with the application name")
            << QStringList{"de"} << all << none << "Quit <app_name>?" << "Quit VPN by Calvenor?" << "de";
        // The English table does have "welcome", so a fallback would show up here as "Welcome to
        // VPN by Calvenor".
        QTest::newRow("no English fallback for a key the table lacks")
            << QStringList{"fr"} << all << none << "welcome" << "welcome" << "fr";
        QTest::newRow("empty text stays empty")
            << QStringList{"de"} << all << none << "empty" << "" << "de";
        QTest::newRow("stored language without a table")
            << QStringList() << all << "it" << "greeting" << "greeting" << "it";
        // The fixture has strings/de.json, so a code pasted unchecked into the file name would
        // find it and give "Hallo". The key is expected instead, while the stored code stays
        // untouched.
        QTest::newRow("stored language naming a path")
            << QStringList() << all << "../strings/de" << "greeting" << "greeting" << "../strings/de";
        QTest::newRow("damaged table")
            << QStringList() << all << "bad" << "greeting" << "greeting" << "bad";
        QTest::newRow("table that is no object")
            << QStringList() << all << "list" << "greeting" << "greeting" << "list";
        // The number 5 is not turned into the text "5"; the entry counts as missing and the key is
        // returned.
        QTest::newRow("entry that is no text")
            << QStringList() << all << "number" << "greeting" << "greeting" << "number";
        // clang-format on
    }

    void test_lookup() {
        QFETCH(QStringList, preferred);
        QFETCH(QStringList, offered);
        QFETCH(QString, stored);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, language);
        makeBundle(localizations(offered), {{"en", englishTable},
                                            {"de", germanTable},
                                            {"fr", frenchTable},
                                            {"bad", R"({"greeting": "Hallo",)"},
                                            {"list", R"(["greeting", "Hallo"])"},
                                            {"number", R"({"greeting": 5})"}});
        preferLanguages(preferred);
        // Null means that nothing is stored, so the lookup below has to choose a language itself.
        if (!stored.isNull()) {
            AppStorageManager::sharedManager()->storeAppLanguageCode(stored);
        }
        // The lookup comes before any question about the language, so it is forKey that must make
        // the choice and store it for the two checks that follow.
        QCOMPARE(LocalString::forKey(key), text);
        QCOMPARE(AppStorageManager::sharedManager()->appLanguageCode(), language);
        QCOMPARE(LocalString::appLanguageCode(), language);
    }

    void test_choiceIsStoredOnceAndLogged() {
        makeBundle(localizations({"en", "de"}), {{"de", germanTable}, {"en", englishTable}});
        int reads = 0;
        // Counts how often the system is asked. The counter is a local captured by reference, so
        // the source must not be called after this test; cleanup replaces it.
        LocalString::setPreferredLanguagesSource([&reads] {
            ++reads;
            return QStringList{"de-CH", "en-US"};
        });
        LogCapture log;
        // "de-CH" is cut to "de", which is offered, so it is stored. The two log lines checked
        // next come from this call: the full device list first, then the code in use.
        QCOMPARE(LocalString::appLanguageCode(), QStringLiteral("de"));
        QVERIFY(log.contains(LogLevel::Default, "Device languages = '(\"de-CH\", \"en-US\")'"));
        QVERIFY(log.contains(LogLevel::Debug, "Use AppLanguageCode from AppConfig ('de')"));

        // The system language is read once per run, and the stored choice
        // decides from now on even when the configuration changes.
        QVERIFY(m_fixture->writeResource("CommonConfig.plist",
                                         QVariantMap{{"Localizations", QVariantList{"en"}}}));
        QCOMPARE(LocalString::deviceLanguageCode(), QStringLiteral("de"));
        QCOMPARE(LocalString::forKey("greeting"), QStringLiteral("Hallo"));
        QCOMPARE(reads, 1);

        LocalString::setAppLanguageCode("en");
        QVERIFY(log.contains(LogLevel::Default, "Set AppLanguageCode: 'en'."));
        QCOMPARE(LocalString::forKey("greeting"), QStringLiteral("Hello"));

        // A removed user-defaults domain makes the next call choose again.
        AppStorageManager::sharedManager()->removeAppStorage();
        // The device language is still "de" from the single read, but the rewritten configuration
        // offers only "en", so the new choice falls to English.
        QCOMPARE(LocalString::appLanguageCode(), QStringLiteral("en")); // "de" no longer offered
    }

    void test_deviceLanguageFromTheEnvironment_data() {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QString>("code");
        // clang-format off
        QTest::newRow("LANGUAGE first")
            << QByteArray("pt_BR:en") << QByteArray("de_DE.UTF-8") << "pt";
        QTest::newRow("locale alone") << QByteArray() << QByteArray("fr_CA.UTF-8") << "fr";
        // With the C locale the LANGUAGE list is ignored, so "de" has no effect.
        QTest::newRow("C locale") << QByteArray("de") << QByteArray("C") << "en";
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << "en";
        // clang-format on
    }

    void test_deviceLanguageFromTheEnvironment() {
        QFETCH(QByteArray, language);
        QFETCH(QByteArray, lang);
        QFETCH(QString, code);
        // Same order as the names array below, since both are walked with one index. A null value
        // means that the variable was not set, which differs from being set to nothing.
        const QByteArray saved[] = {qgetenv("LANGUAGE"), qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"),
                                    qgetenv("LANG")};
        qputenv("LANGUAGE", language);
        // LC_ALL and LC_MESSAGES take precedence over LANG and would hide the row's value.
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        qputenv("LANG", lang);
        // With no source the environment is asked. The rows rely on this call also dropping the
        // language read before, or a later row would get the code of an earlier one.
        LocalString::setPreferredLanguagesSource(nullptr);
        const QString device = LocalString::deviceLanguageCode();
        const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the changed environment to the tests after it.
        for (int i = 0; i < 4; ++i) {
            saved[i].isNull() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
        }
        QCOMPARE(device, code);
    }

    // Eight threads ask for the device language while it has not been read yet. The source must
    // still be called just once, and no thread may see an unfinished answer. The plain counter
    // needs no lock as long as that rule holds.
    void test_deviceLanguageAcrossThreads() {
        int reads = 0;
        LocalString::setPreferredLanguagesSource([&reads] {
            ++reads;
            return QStringList{"it-IT"};
        });
        QList<QThread*> threads;
        // One list per thread, so the threads append without a lock. The lists are read only after
        // all threads have been waited for.
        QStringList answers[8];
        for (int i = 0; i < 8; ++i) {
            threads.append(QThread::create([&answers, i] {
                for (int n = 0; n < 200; ++n) {
                    answers[i].append(LocalString::deviceLanguageCode());
                }
            }));
            threads.last()->start();
        }
        for (QThread* thread : threads) {
            QVERIFY(thread->wait(30000));
            delete thread;
        }
        QCOMPARE(reads, 1);
        for (const QStringList& list : answers) {
            QCOMPARE(list.count("it"), 200);
        }
    }

    void test_appLanguageName_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("warned"); // null: no warning

        const QString none;
        // clang-format off
        QTest::newRow("German under an English locale")
            << "de" << QByteArray("en_US.UTF-8") << "Deutsch" << none;
        QTest::newRow("Italian under a British locale")
            << "it" << QByteArray("en_GB.UTF-8") << "Italiano" << none;
        QTest::newRow("English has no replacement")
            << "en" << QByteArray("en_US.UTF-8") << "English" << "English";
        QTest::newRow("Russian has no replacement")
            << "ru" << QByteArray("en_US.UTF-8") << "Russian" << "Russian";
        QTest::newRow("German under a French locale")
            << "de" << QByteArray("fr_FR.UTF-8") << "allemand" << "allemand";
        // The name is already "Deutsch" and yet a warning is expected: it depends on whether a
        // replacement was made, not on how the text looks.
        QTest::newRow("German under a German locale")
            << "de" << QByteArray("de_DE.UTF-8") << "Deutsch" << "Deutsch";
        QTest::newRow("C locale names in English") << "fr" << QByteArray("C") << "Français" << none;
        // A code without any name is shown as "English", and the warning carries "(null)" in place
        // of the name.
        QTest::newRow("code without a name")
            << "zz" << QByteArray("en_US.UTF-8") << "English" << "(null)";
        // clang-format on
    }

    void test_appLanguageName() {
        QFETCH(QString, language);
        QFETCH(QByteArray, locale);
        QFETCH(QString, name);
        QFETCH(QString, warned);
        // No tables are needed, as only names are asked for. The stored code need not be among the
        // offered ones, so "en" alone will do for all rows.
        makeBundle(localizations({"en"}), {});
        AppStorageManager::sharedManager()->storeAppLanguageCode(language);
        const QByteArray saved = qgetenv("LC_ALL");
        // LC_ALL overrides the other locale variables, so setting it alone is enough. It is put
        // back right after the call, before a comparison can leave the function.
        qputenv("LC_ALL", locale);
        LogCapture log;
        const QString shown = LocalString::appLanguageName();
        saved.isNull() ? qunsetenv("LC_ALL") : qputenv("LC_ALL", saved);
        QCOMPARE(shown, name);
        // The doubled quote at the end is part of the expected message, which is compared in full.
        const QString warning =
            QStringLiteral("WARNING. Missing localization for LanguageName='%1''").arg(warned);
        QCOMPARE(log.contains(LogLevel::Error, warning), !warned.isNull());
    }

    void test_builtBundle_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("en") << "en" << "Quit_software_name" << "Quit VPN by Calvenor";
        QTest::newRow("de") << "de" << "Quit_software_name" << "VPN by Calvenor beenden";
        QTest::newRow("ru") << "ru" << "Quit_software_name" << "Выйти из VPN by Calvenor";
        // The space before the colon is U+00A0 and must survive loading. "%1" comes back unfilled,
        // as the caller is the one to put in the value.
        QTest::newRow("fr, format with a no-break space")
            << "fr" << "ConnectingToTheSecureServerIn" << "Connexion au serveur sécurisé\u00a0: %1…";
        QTest::newRow("en, missing key") << "en" << "no such key" << "no such key";
        QTest::newRow("unknown language") << "xx" << "Connect" << "Connect";
        // clang-format on
    }

    // Uses the bundle from the build instead of a fixture, so cleanup does not remove its storage.
    // The language stored there is therefore saved first and put back before the comparison, which
    // may return early.
    void test_builtBundle() {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, text);
        Bundle::setMainBundlePath(VPN_BUNDLE_DIR);
        const QString saved = AppStorageManager::sharedManager()->appLanguageCode();
        AppStorageManager::sharedManager()->storeAppLanguageCode(language);
        const QString found = LocalString::forKey(key);
        AppStorageManager::sharedManager()->storeAppLanguageCode(saved);
        QCOMPARE(found, text);
    }

private:
    // Null in tests that call no makeBundle; cleanup relies on this to decide whether there is
    // storage to remove.
    QScopedPointer<BundleFixture> m_fixture;
};

QTEST_GUILESS_MAIN(TestLocalString)
#include "tst_LocalString.moc"
