/*
 * Drives the AppStorageManager singleton from outside: values go in through its setters, come back
 * through its getters, and are looked up again under their raw keys in UserDefaults or the
 * keychain. The singleton keeps its state between tests, so init() empties the app storage before
 * each test and each data row, while keychain items stay until a test or cleanupTestCase() removes
 * them. A log hook gathers the messages of the running test in m_log, and cleanup() adds them to
 * m_allLines. The search for secrets in those lines therefore has to be the last test.
 */
#include "AppStorageManager.h"
#include "Bundle.h"
#include "Keychain.h"
#include "Log.h"
#include "UserDefaults.h"

#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <functional>
#include <thread>

// Registered under alias names: Qt takes a metatype name only in its
// normalized form, which a function type's spelling is not (a Debug build
// aborts on it).
using FlagSetter = std::function<void(bool)>;
using FlagGetter = std::function<bool()>;
using TextSetter = std::function<void(const QString&)>;
using TextGetter = std::function<QString()>;
using TextRemover = std::function<void()>;
// QTest::addColumn and QFETCH carry table cells as registered metatypes, so the callables in the
// data tables need these declarations. They specialise a Qt template and must stay at global
// scope, outside the namespace below.
Q_DECLARE_METATYPE(FlagSetter)
Q_DECLARE_METATYPE(FlagGetter)
Q_DECLARE_METATYPE(TextSetter)
Q_DECLARE_METATYPE(TextGetter)
Q_DECLARE_METATYPE(TextRemover)

using platform::UserDefaults;

namespace {
// The tests open the keychain with this name to check what the store wrote, so it must equal the
// service name the store itself uses.
const QString service = QStringLiteral("vaz.urozereder.udu.vav");
// Both secrets are distinctive texts, so that a plain substring search in
// test_zz_logHoldsNoSecret() cannot hit an unrelated log line.
const QString secretPassword = QStringLiteral("pw-5e1f0c9a-never-logged");
const QString secretAccountKey = QStringLiteral("ak-9b72d4e6-never-logged");

// Puts the account key into the Secret Service through the secret-tool program, so that the item
// comes from another process than the store. The attribute pair service and account is what the
// store's lookup has to match. Returns false when the tool cannot start, hangs or reports an
// error.
bool provisionAccountKey(const QString& value) {
    QProcess tool;
    tool.start("secret-tool", {"store", "--label=VPN by Calvenor account key", "service", service,
                               "account", "accountKey"});
    if (!tool.waitForStarted(10000)) {
        return false;
    }
    // The secret goes through standard input, which keeps it off the command line. The tool reads
    // up to the end of input, so without closing the channel it would wait until the time-out.
    tool.write(value.toUtf8());
    tool.closeWriteChannel();
    if (!tool.waitForFinished(20000)) {
        // kill() does not wait for the process to end; the short wait after it collects the
        // process before the QProcess object is destroyed.
        tool.kill();
        tool.waitForFinished(5000);
        return false;
    }
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The same ten keys as the rows of test_flags_data(), spelled exactly as they are stored. A flag
// added there belongs here too, or the removal test does not cover it.
QStringList flagKeys() {
    return {"NotFirstRun",          "eulaConfirmed",
            "EXIT_ON_CLOSE",        "UDAutoUpdate",
            "UDAutoCheckUdate",     "RUN_AT_STARTUP",
            "appStoreUser",         "zr.vpn.disabled",
            "vpnAdBlockingEnabled", "vpnDataCompressionEnabled"};
}
} // namespace

// QtTest runs the private slots in the order of their declaration, apart from the four reserved
// names initTestCase, cleanupTestCase, init and cleanup. Moving a test can therefore change which
// keychain items it finds.
class TestAppStorageManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failed check here makes QtTest skip all the tests, so none of them runs without the
    // temporary folder.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        // Set before any test touches the store, so that settings looked up through
        // XDG_CONFIG_HOME land in the temporary folder and not in the user's own configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
        platform::Bundle::setMainBundlePath(VPN_BUNDLE_DIR);
        // The hook holds a pointer to this object and so must be removed by its id before the
        // object goes away; cleanupTestCase() does that.
        m_hook = platform::Log::addHook(
            [this](const platform::LogRecord& record) { m_log << record.message; });
    }

    void cleanupTestCase() {
        // Removed first, so the messages of the clean-up calls below are not collected.
        platform::Log::removeHook(m_hook);
        AppStorageManager* store = AppStorageManager::sharedManager();
        store->removeVpnCredentials();
        store->removeDeviceUUID();
        platform::Keychain(service).remove("accountKey");
        platform::Bundle::setMainBundlePath(QString());
    }

    // Runs before each data row as well, not just once per test function. removeAppStorage() logs
    // a line of its own, so the log is cleared after it; in the other order, the tests that
    // compare m_log as a whole would find one line too many.
    void init() {
        AppStorageManager::sharedManager()->removeAppStorage();
        m_log.clear();
    }

    // Fixes what each getter returns when nothing is stored: false for flags, a null text for
    // strings.
    void test_freshInstallation() {
        AppStorageManager* store = AppStorageManager::sharedManager();
        QVERIFY(!store->notFirstRun());
        QVERIFY(!store->eulaConfirmed());
        QVERIFY(!store->appExitOnClose());
        QVERIFY(!store->autoupdate());
        QVERIFY(!store->autoCheckUpdate());
        QVERIFY(!store->appAutorunEnabled());
        QVERIFY(!store->appStoreUser());
        QVERIFY(!store->vpnDisabled());
        QVERIFY(!store->vpnAdBlockingEnabled());
        QVERIFY(!store->vpnDataCompressionEnabled());
        for (const QString& text :
             {store->getVersionToSkip(), store->appLanguageCode(), store->supportLink(),
              store->postInstallLink(), store->postUninstallLink(), store->eulaUrl(),
              store->privacyUrl(), store->getRealIp(), store->getCountry(),
              store->getVirtualCountry(), store->getVirtualCountryCode(), store->getVirtualIP()}) {
            // isNull() is stricter than isEmpty(): a getter that returned "" for a missing key
            // would fail here.
            QVERIFY(text.isNull());
        }
        // A missing status does not read as zero but as the authentication failure value.
        QCOMPARE(store->getVPNStatus(), ZRVPNStatusAuthenticationFailed);
    }

    // Each row ties a raw defaults key to the setter and getter that must use it, which lets
    // test_flags() check all flags with one body.
    void test_flags_data() {
        using Setter = FlagSetter;
        using Getter = FlagGetter;
        QTest::addColumn<QString>("key");
        QTest::addColumn<Setter>("set");
        QTest::addColumn<Getter>("get");
        // Data functions run after initTestCase(), so the config folder is already redirected
        // here. The lambdas copy the pointer, which stays valid because the singleton outlives the
        // table.
        AppStorageManager* s = AppStorageManager::sharedManager();
        QTest::newRow("NotFirstRun")
            << "NotFirstRun" << Setter([s](bool v) { s->storeNotFirstRun(v); })
            << Getter([s] { return s->notFirstRun(); });
        // FlagSetter returns nothing, so a setter that reports success has its result checked
        // inside the lambda.
        QTest::newRow("eulaConfirmed")
            << "eulaConfirmed" << Setter([s](bool v) { QVERIFY(s->storeEulaConfirmed(v)); })
            << Getter([s] { return s->eulaConfirmed(); });
        QTest::newRow("EXIT_ON_CLOSE")
            << "EXIT_ON_CLOSE" << Setter([s](bool v) { s->storeAppExitOnClose(v); })
            << Getter([s] { return s->appExitOnClose(); });
        QTest::newRow("UDAutoUpdate")
            << "UDAutoUpdate" << Setter([s](bool v) { s->storeAutoupdate(v); })
            << Getter([s] { return s->autoupdate(); });
        QTest::newRow("UDAutoCheckUdate")
            << "UDAutoCheckUdate" << Setter([s](bool v) { s->storeAutoCheckUpdate(v); })
            << Getter([s] { return s->autoCheckUpdate(); });
        QTest::newRow("RUN_AT_STARTUP")
            << "RUN_AT_STARTUP" << Setter([s](bool v) { s->storeAppAutorunEnabled(v); })
            << Getter([s] { return s->appAutorunEnabled(); });
        QTest::newRow("appStoreUser")
            << "appStoreUser" << Setter([s](bool v) { s->storeAppStoreUser(v); })
            << Getter([s] { return s->appStoreUser(); });
        QTest::newRow("zr.vpn.disabled")
            << "zr.vpn.disabled" << Setter([s](bool v) { s->setVpnDisabled(v); })
            << Getter([s] { return s->vpnDisabled(); });
        QTest::newRow("vpnAdBlockingEnabled") << "vpnAdBlockingEnabled" << Setter([s](bool v) {
            QVERIFY(s->storeVpnAdBlockingEnabled(v));
        }) << Getter([s] { return s->vpnAdBlockingEnabled(); });
        QTest::newRow("vpnDataCompressionEnabled")
            << "vpnDataCompressionEnabled"
            << Setter([s](bool v) { QVERIFY(s->storeVpnDataCompressionEnabled(v)); })
            << Getter([s] { return s->vpnDataCompressionEnabled(); });
    }

    // Goes through true, then false, then a foreign value for one flag. The raw key is read
    // besides the getter, because a setter and getter that shared a wrong key would still agree
    // with each other.
    void test_flags() {
        QFETCH(QString, key);
        QFETCH(FlagSetter, set);
        QFETCH(FlagGetter, get);
        set(true);
        QVERIFY(get());
        QVERIFY(UserDefaults::standardUserDefaults().boolForKey(key));
        set(false);
        QVERIFY(!get());
        // False is written as a value and does not delete the key, so a flag switched off stays
        // distinct from one never set.
        QVERIFY(UserDefaults::standardUserDefaults().objectForKey(key).isValid()); // stored NO
        UserDefaults::standardUserDefaults().setString("YES", key);
        QVERIFY(get()); // the defaults' conversion
    }

    void test_texts_data() {
        using Setter = TextSetter;
        using Getter = TextGetter;
        using Remover = TextRemover;
        QTest::addColumn<QString>("key");
        QTest::addColumn<Setter>("set");
        QTest::addColumn<Getter>("get");
        QTest::addColumn<Remover>("remove");
        AppStorageManager* s = AppStorageManager::sharedManager();
        // An empty function marks a row without a remove method; test_texts() tests for it before
        // calling. For such a row, storing a null text is the removal that gets checked.
        const Remover none;
// The setter and getter arguments are pasted in as member names, so they are written without
// quotes or a object prefix. The key must be a string literal because QStringLiteral() accepts
// nothing else.
#define TEXT_ROW(key, setter, getter, remover)                                                     \
    QTest::newRow(key) << QStringLiteral(key) << Setter([s](const QString& v) { s->setter(v); })   \
                       << Getter([s] { return s->getter(); }) << (remover)
        TEXT_ROW("UDSkipVersion", storeVersionToSkip, getVersionToSkip,
                 Remover([s] { s->removeVersionToSkip(); }));
        TEXT_ROW("LanguageCode", storeAppLanguageCode, appLanguageCode,
                 Remover([s] { s->removeAppLanguageCode(); }));
        TEXT_ROW("SUPPORT_LINK", storeSupportLink, supportLink,
                 Remover([s] { s->removeSupportLink(); }));
        TEXT_ROW("POSTINSTALL_LINK", storePostInstallLink, postInstallLink,
                 Remover([s] { s->removePostInstallLink(); }));
        TEXT_ROW("POSTUNINSTALL_LINK", storePostUninstallLink, postUninstallLink,
                 Remover([s] { s->removePostUninstallLink(); }));
        TEXT_ROW("zr.eulaUrl", setEulaUrl, eulaUrl, none);
        TEXT_ROW("zr.privacyUrl", setPrivacyUrl, privacyUrl, none);
        TEXT_ROW("UDRealIpAddress", storeRealIp, getRealIp, Remover([s] { s->removeRealIp(); }));
        TEXT_ROW("UDRealCountry", storeCountry, getCountry, Remover([s] { s->removeCountry(); }));
        TEXT_ROW("UDVirtualCountry", storeVirtualCountry, getVirtualCountry,
                 Remover([s] { s->removeVirtualCountry(); }));
        TEXT_ROW("UDVirtualCountryCode", storeVirtualCountryCode, getVirtualCountryCode,
                 Remover([s] { s->removeVirtualCountryCode(); }));
        TEXT_ROW("UDVirtualIpAddress", storeVirtualIP, getVirtualIP,
                 Remover([s] { s->removeVirtualIP(); }));
#undef TEXT_ROW
    }

    // Follows one text through storing, removal by a null text, removal by its own method, and a
    // value of another type. The sample has URL separators and a non-ASCII letter, so damage from
    // escaping or encoding would show.
    void test_texts() {
        QFETCH(QString, key);
        QFETCH(TextSetter, set);
        QFETCH(TextGetter, get);
        QFETCH(TextRemover, remove);
        set("https://example.org/a?b=c&d=é");
        QCOMPARE(get(), QStringLiteral("https://example.org/a?b=c&d=é"));
        QCOMPARE(UserDefaults::standardUserDefaults().stringForKey(key), get());
        set(QString()); // nil removes
        QVERIFY(get().isNull());
        QVERIFY(!UserDefaults::standardUserDefaults().objectForKey(key).isValid());
        // The key is already gone at this point, so a text is stored again first; otherwise a
        // remove method that did nothing would pass.
        if (remove) {
            set("x");
            remove();
            QVERIFY(get().isNull());
        }
        UserDefaults::standardUserDefaults().setObject(QVariantList{"a"}, key);
        QVERIFY(get().isNull()); // a value of the wrong type reads as absent
    }

    void test_vpnStatus_data() {
        QTest::addColumn<int>("status");
        for (int status : {0, 1, 2, 3, 5}) {
            QTest::addRow("%d", status) << status;
        }
    }

    // Checks that the status is kept as a plain integer: a row with 3 must read back as 3 from the
    // getter and from UDVpnStatus alike. After the removal the getter returns its value for a
    // missing status again.
    void test_vpnStatus() {
        QFETCH(int, status);
        AppStorageManager* store = AppStorageManager::sharedManager();
        store->storeVPNStatus(static_cast<ZRVPNStatus>(status));
        QCOMPARE(int(store->getVPNStatus()), status);
        QCOMPARE(UserDefaults::standardUserDefaults().integerForKey("UDVpnStatus"), qint64(status));
        store->removeVPNStatus();
        QCOMPARE(store->getVPNStatus(), ZRVPNStatusAuthenticationFailed);
    }

    void test_removeAppStorageThenResetSettings() {
        AppStorageManager* store = AppStorageManager::sharedManager();
        // Written past the store, directly into the defaults, so that the removal is tested
        // against keys that are certainly there.
        for (const QString& key : flagKeys()) {
            UserDefaults::standardUserDefaults().setBool(true, key);
        }
        store->storeAppLanguageCode("de");
        store->storeVPNStatus(ZRVPNStatusConnected);
        // These two keys are set by raw name as well. They must be gone from the file afterwards,
        // although no getter is called for them.
        UserDefaults::standardUserDefaults().setObject(QByteArray("archive"), "CLUSTER_ITEMS");
        UserDefaults::standardUserDefaults().setBool(true, "POST_INSTALL_URL_VISITED");
        store->storeDeviceUUID("KEEP-ME");
        store->storeVPNCredentials("user-keep", secretPassword);

        // The order matters: the removal empties the storage, and the reset then writes its
        // defaults into it. The other way round, no defaults would be left to check.
        store->removeAppStorage();
        store->resetSettings();

        // Autorun is the one flag the reset turns on; the other five it writes are false.
        QVERIFY(store->appAutorunEnabled());
        QVERIFY(!store->appExitOnClose());
        QVERIFY(!store->autoupdate());
        QVERIFY(!store->autoCheckUpdate());
        QVERIFY(!store->vpnAdBlockingEnabled());
        QVERIFY(!store->vpnDataCompressionEnabled());
        const QStringList written = {"RUN_AT_STARTUP",       "EXIT_ON_CLOSE",
                                     "UDAutoUpdate",         "UDAutoCheckUdate",
                                     "vpnAdBlockingEnabled", "vpnDataCompressionEnabled"};
        // Reads the settings file as a whole. A leftover such as LanguageCode fails the comparison
        // just as a missing default does, which checks on single getters would not reveal.
        QSettings file(UserDefaults::standardUserDefaults().filePath(), QSettings::IniFormat);
        QStringList keys = file.allKeys();
        keys.sort();
        QStringList expected = written;
        expected.sort();
        QCOMPARE(keys, expected);
        // The exact list also shows that resetSettings() calls the VPN reset itself, as the test
        // does not, and that storing credentials logs the user name without the password.
        QCOMPARE(m_log, QStringList({"-[AppStorageManager storeDeviceUUID:]: 'KEEP-ME'.",
                                     "-[AppStorageManager storeVPNCredentials:pass:]: 'user-keep'.",
                                     "-[AppStorageManager removeAppStorage]",
                                     "-[AppStorageManager resetSettings]",
                                     "-[AppStorageManager resetVPNSettings]"}));
        // The keychain is untouched.
        QCOMPARE(store->deviceUUID(), QStringLiteral("KEEP-ME"));
        QCOMPARE(store->getVpnCredentials().username, QStringLiteral("user-keep"));
        QCOMPARE(store->getVpnCredentials().password, secretPassword);
        store->removeDeviceUUID();
    }

    // Pins down the reach of two removals. The cache removal drops the real address and country
    // and the virtual country and address, but keeps the virtual country code and the first-run
    // flag. The data removal clears that flag too and still leaves the code "FR".
    void test_removeAppCacheAndAppData() {
        AppStorageManager* store = AppStorageManager::sharedManager();
        store->storeRealIp("10.0.0.1");
        store->storeCountry("Germany");
        store->storeVirtualCountry("France");
        store->storeVirtualCountryCode("FR");
        store->storeVirtualIP("10.8.0.2");
        store->storeNotFirstRun(true);
        store->removeAppCache();
        QVERIFY(store->getRealIp().isNull());
        QVERIFY(store->getCountry().isNull());
        QVERIFY(store->getVirtualCountry().isNull());
        QVERIFY(store->getVirtualIP().isNull());
        QCOMPARE(store->getVirtualCountryCode(), QStringLiteral("FR"));
        QVERIFY(store->notFirstRun());

        store->storeRealIp("10.0.0.1");
        store->removeAppData();
        QVERIFY(store->getRealIp().isNull());
        QVERIFY(!store->notFirstRun());
        QCOMPARE(store->getVirtualCountryCode(), QStringLiteral("FR"));
        // Three lines for two calls: removeAppData() logs itself and then runs removeAppCache().
        QCOMPARE(m_log, QStringList({"-[AppStorageManager removeAppCache]",
                                     "-[AppStorageManager removeAppData]",
                                     "-[AppStorageManager removeAppCache]"}));
    }

    void test_vpnCredentials() {
        AppStorageManager* store = AppStorageManager::sharedManager();
        // init() leaves the keychain alone, so credentials from an earlier test or an aborted run
        // may still be there.
        store->removeVpnCredentials();
        VpnCredentials none = store->getVpnCredentials();
        QVERIFY(none.username.isNull());
        QVERIFY(none.password.isNull());

        store->storeVPNCredentials("user-1", secretPassword);
        QCOMPARE(store->getVpnCredentials().username, QStringLiteral("user-1"));
        QCOMPARE(store->getVpnCredentials().password, secretPassword);
        // Read past the store as well, to fix the account names "username" and "password" under
        // which the items are kept.
        QCOMPARE(platform::Keychain(service).get("username"), QStringLiteral("user-1"));
        QCOMPARE(platform::Keychain(service).get("password"), secretPassword);

        // A nil password removes the stored one.
        store->storeVPNCredentials("user-2", QString());
        QCOMPARE(store->getVpnCredentials().username, QStringLiteral("user-2"));
        QVERIFY(store->getVpnCredentials().password.isNull());

        // The two halves are independent: a null name removes the stored name, while the password
        // next to it is still written.
        store->storeVPNCredentials(QString(), secretPassword);
        QVERIFY(store->getVpnCredentials().username.isNull());
        QCOMPARE(store->getVpnCredentials().password, secretPassword);

        store->removeVpnCredentials();
        QVERIFY(store->getVpnCredentials().username.isNull());
        QVERIFY(store->getVpnCredentials().password.isNull());
        QVERIFY(m_log.contains("|AppStorageManager| removeVpnCredentials"));
        QVERIFY(m_log.contains("-[AppStorageManager storeVPNCredentials:pass:]: 'user-1'."));
        // A null name is logged as (null), so the log tells it apart from an empty one.
        QVERIFY(m_log.contains("-[AppStorageManager storeVPNCredentials:pass:]: '(null)'."));
    }

    void test_deviceUUID() {
        AppStorageManager* store = AppStorageManager::sharedManager();
        QVERIFY(store->storeDeviceUUID("0B1C2D3E-0000-4000-8000-000000000001"));
        QCOMPARE(store->deviceUUID(), QStringLiteral("0B1C2D3E-0000-4000-8000-000000000001"));
        QVERIFY(store->storeDeviceUUID(QString())); // removes, still true
        QVERIFY(store->deviceUUID().isNull());
        store->storeDeviceUUID("X");
        store->removeDeviceUUID();
        QVERIFY(store->deviceUUID().isNull());
        // A null UUID still logs its store call, and the removal it causes adds no
        // removeDeviceUUID line; that line appears once, for the explicit call.
        QCOMPARE(m_log, QStringList({"-[AppStorageManager storeDeviceUUID:]: "
                                     "'0B1C2D3E-0000-4000-8000-000000000001'.",
                                     "-[AppStorageManager storeDeviceUUID:]: '(null)'.",
                                     "-[AppStorageManager storeDeviceUUID:]: 'X'.",
                                     "-[AppStorageManager removeDeviceUUID]"}));
    }

    // The key is written by another program and only read by the store. The first read finds
    // nothing and the second finds the new item, so an absent key must not be remembered as
    // absent.
    void test_accountKeyProvisionedOutside() {
        AppStorageManager* store = AppStorageManager::sharedManager();
        QVERIFY(platform::Keychain(service).remove("accountKey"));
        QVERIFY(store->accountKey().isNull());
        QVERIFY(provisionAccountKey(secretAccountKey));
        QCOMPARE(store->accountKey(), secretAccountKey);
        // Resets leave it alone.
        store->removeAppStorage();
        store->resetSettings();
        store->removeVpnCredentials();
        QCOMPARE(store->accountKey(), secretAccountKey);
    }

    // Four threads make ten store and read pairs each, 40 in all, on the shared instance. All
    // write the same status, so the final value does not depend on which thread comes last.
    void test_storeFromManyThreads() {
        AppStorageManager* store = AppStorageManager::sharedManager();
        QVERIFY(AppStorageManager::sharedManager() == store);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([] {
                for (int i = 0; i < 10; ++i) {
                    AppStorageManager::sharedManager()->storeVPNStatus(ZRVPNStatusConnected);
                    AppStorageManager::sharedManager()->getVPNStatus();
                }
            });
        }
        // Joined before the last read, and needed in any case: destroying a thread that is still
        // joinable ends the program.
        for (auto& thread : threads) {
            thread.join();
        }
        QCOMPARE(store->getVPNStatus(), ZRVPNStatusConnected);
    }

    // Runs last: every line logged by this run, keychain errors included.
    void test_zz_logHoldsNoSecret() {
        m_allLines += m_log;
        QVERIFY(!m_allLines.isEmpty());
        for (const QString& line : m_allLines) {
            QVERIFY2(!line.contains(secretPassword), qPrintable(line));
            QVERIFY2(!line.contains(secretAccountKey), qPrintable(line));
        }
    }

    // Runs after failed tests too, so their messages also reach the final search.
    void cleanup() {
        m_allLines += m_log;
    }

private:
    QTemporaryDir m_home;
    int m_hook = 0;
    QStringList m_log;
    QStringList m_allLines;
};

QTEST_GUILESS_MAIN(TestAppStorageManager)
#include "tst_AppStorageManager.moc"
