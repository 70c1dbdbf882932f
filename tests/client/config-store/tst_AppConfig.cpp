/*
 * Checks how AppConfig gets its values from the property lists of a bundle, from the bundle's
 * information dictionary and from the stored device UUID. A case points the process-wide main
 * bundle path at a folder written by BundleFixture, or at the built bundle, and then calls the
 * static accessors. The device cases also swap the machine-id file and empty the stored UUID
 * first, because a stored value takes precedence. initTestCase() moves the configuration and data
 * folders into a temporary home before anything is read, and cleanup() resets both paths after
 * every case.
 */
#include "AppConfig.h"
#include "AppStorageManager.h"
#include "Bundle.h"
#include "BundleZRExtended.h"
#include "Log.h"
#include "PlatformUUID.h"
#include "StringAddition.h"

#include "BundleFixture.h"

#include <QtTest>

using platform::Bundle;

namespace {
// Being a QByteArray, it is written by BundleFixture byte for byte and not turned into a property
// list.
const QByteArray garbage("not a property list");
}

class TestAppConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The variables are set before the first case, so settings and data land under m_home and not
    // in the user's own folders. test_appDataURL() relies on the data path set here.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
    }

    // Runs after every case and data row, also a failed one. The fixture folders are locals of the
    // cases and are gone by then, so a path left set would point at a deleted folder.
    void cleanup() {
        Bundle::setMainBundlePath(QString());
        platform::PlatformUUID::setMachineIdPath(QString());
    }

    void test_effectiveConfiguration_data() {
        // An invalid common/release means no file; a QByteArray is written as it is.
        QTest::addColumn<QVariant>("common");
        // The two lists are QVariant columns because a row may hold a dictionary, raw bytes or
        // nothing at all.
        QTest::addColumn<QVariant>("release");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QVariantMap>("expected");

        const QVariantMap common{{"Host URL", "http://common"},
                                 {"Support Url", "http://common/support"},
                                 {"Localizations", QVariantList{"en", "de", "fr"}},
                                 {"Nested", QVariantMap{{"a", "common"}, {"b", "common"}}}};
        const QVariantMap release{{"Host URL", "http://release"},
                                  {"Localizations", QVariantList{"ru"}},
                                  {"Nested", QVariantMap{{"b", "release"}, {"c", "release"}}}};
        // The release list wins key by key. A list is replaced as a whole, so en, de, fr becomes
        // just ru, while a dictionary is merged: `a` stays, `b` is overridden and `c` is added.
        const QVariantMap merged{
            {"Host URL", "http://release"},
            {"Support Url", "http://common/support"},
            {"Localizations", QVariantList{"ru"}},
            {"Nested", QVariantMap{{"a", "common"}, {"b", "release"}, {"c", "release"}}}};

        QTest::newRow("release over common")
            << QVariant(common) << QVariant(release) << false << merged;
        QTest::newRow("binary lists") << QVariant(common) << QVariant(release) << true << merged;
        // A missing release list and an unreadable one have the same result, the common list
        // unchanged.
        QTest::newRow("no release") << QVariant(common) << QVariant() << false << common;
        QTest::newRow("unreadable release")
            << QVariant(common) << QVariant(garbage) << false << common;
        // The common list is required: without a usable one the result is empty, even though the
        // release list could be read.
        QTest::newRow("no common") << QVariant() << QVariant(release) << false << QVariantMap();
        QTest::newRow("unreadable common")
            << QVariant(garbage) << QVariant(release) << false << QVariantMap();
        // A well-formed property list whose root is an array counts as unusable too, since the
        // root has to be a dictionary.
        QTest::newRow("common of another type")
            << QVariant(QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/>"
                                   "</plist>"))
            << QVariant(release) << false << QVariantMap();
        // The spaces around the text and the number under a URL key must both come through
        // unchanged.
        QTest::newRow("values as stored, no check")
            << QVariant(QVariantMap{{"Host URL", " not a url "}, {"EULA Url", 7}}) << QVariant()
            << false << QVariantMap{{"Host URL", " not a url "}, {"EULA Url", 7}};
    }

    void test_effectiveConfiguration() {
        QFETCH(QVariant, common);
        QFETCH(QVariant, release);
        QFETCH(bool, binary);
        QFETCH(QVariantMap, expected);
        BundleFixture fixture;
        // For an invalid value this removes the file, which is how the "no common" and "no
        // release" rows come about.
        QVERIFY(fixture.writeResource("CommonConfig.plist", common, binary));
        QVERIFY(fixture.writeResource("ReleaseConfig.plist", release, binary));
        Bundle::setMainBundlePath(fixture.path());

        const QVariantMap configs = AppConfig::configs();
        // QVariantMap keeps its keys sorted, so the two key lists can be compared directly.
        QCOMPARE(configs.keys(), expected.keys());
        for (const QString& key : expected.keys()) {
            // Each value is compared as text, list and dictionary, and the conversion that fits
            // its type is the one that tells. The number 7 is compared as "7", whatever integer
            // type the reader returns.
            QCOMPARE(configs.value(key).toString(), expected.value(key).toString());
            QCOMPARE(configs.value(key).toList(), expected.value(key).toList());
            QCOMPARE(configs.value(key).toMap(), expected.value(key).toMap());
        }

        // Gives what a text accessor must return: the stored text, or a null string when the key
        // is absent or holds another type.
        auto textOf = [&](const char* key) {
            const QVariant value = expected.value(key);
            return value.userType() == QMetaType::QString ? value.toString() : QString();
        };
        QCOMPARE(AppConfig::hostUrl(), textOf("Host URL"));
        // QCOMPARE takes a null and an empty string as equal, so being null is compared
        // separately.
        QCOMPARE(AppConfig::hostUrl().isNull(), textOf("Host URL").isNull());
        QCOMPARE(AppConfig::supportUrl(), textOf("Support Url"));
        QVERIFY(AppConfig::eulaUrl().isNull()); // absent, or not a text
        // Without the key both sides are an empty list.
        QCOMPARE(AppConfig::appLocalizations(), expected.value("Localizations").toList());
    }

    // Every key has a different value, so an accessor that reads a neighbour's key fails.
    void test_everyAccessorReadsItsKey() {
        BundleFixture fixture;
        const QVariantMap common{{"Host URL", "h"},          {"Support Url", "s"},
                                 {"Uninstall Url", "u"},     {"Privacy Policy Url", "p"},
                                 {"EULA Url", "e"},          {"UpdateUrlLatestVersion", "l"},
                                 {"Update Url Direct", "d"}, {"Send Logs Email", "m"}};
        QVERIFY(fixture.writeResource("CommonConfig.plist", common));
        Bundle::setMainBundlePath(fixture.path());
        QCOMPARE(AppConfig::hostUrl(), QStringLiteral("h"));
        QCOMPARE(AppConfig::supportUrl(), QStringLiteral("s"));
        QCOMPARE(AppConfig::uninstallUrl(), QStringLiteral("u"));
        QCOMPARE(AppConfig::privacyPolicyUrl(), QStringLiteral("p"));
        QCOMPARE(AppConfig::eulaUrl(), QStringLiteral("e"));
        QCOMPARE(AppConfig::updateUrlLatestVersion(), QStringLiteral("l"));
        QCOMPARE(AppConfig::updateUrlDirect(), QStringLiteral("d"));
        QCOMPARE(AppConfig::sendLogsEmail(), QStringLiteral("m"));

        // Nothing is cached: a changed list is seen at the next call.
        QVERIFY(fixture.writeResource("ReleaseConfig.plist", QVariantMap{{"Host URL", "h2"}}));
        QCOMPARE(AppConfig::hostUrl(), QStringLiteral("h2"));
    }

    void test_informationValues() {
        BundleFixture fixture;
        QVERIFY(fixture.writeInfo({{"CFBundleIdentifier", "org.example.fixture"},
                                   {"CFBundleShortVersionString", "2.1"},
                                   {"CFBundleVersion", "45"},
                                   {"NSHumanReadableCopyright", "© Example"}}));
        Bundle::setMainBundlePath(fixture.path());
        QCOMPARE(AppConfig::appVersion(), QStringLiteral("2.1"));
        // The number is the part before the dot: "2.1" gives 2, and "10.0" below gives 10, so more
        // than the first digit is read.
        QCOMPARE(AppConfig::appVersionNumber(), 2LL);
        // The short version and the bundle version joined by a dot: "2.1" and "45" give "2.1.45".
        QCOMPARE(BundleZRExtended::appVersionString(), QStringLiteral("2.1.45"));
        QCOMPARE(AppConfig::copyright(), QStringLiteral("© Example"));
        // The fixture holds no such value, so it does not depend on the Info.plist written above.
        QCOMPARE(AppConfig::labelID(), QStringLiteral("20017"));

        QVERIFY(fixture.writeInfo({{"CFBundleShortVersionString", "10.0"}}));
        QCOMPARE(AppConfig::appVersionNumber(), 10LL);
        QCOMPARE(BundleZRExtended::appVersionString(), QStringLiteral("10.0.(null)"));
        QVERIFY(AppConfig::copyright().isNull());
    }

    // Uses the bundle folder given by the build in place of a fixture, so it checks the values
    // that were really put into it.
    void test_builtBundle() {
        Bundle::setMainBundlePath(VPN_BUNDLE_DIR);
        QCOMPARE(AppConfig::hostUrl(), QStringLiteral("http://127.0.0.1:18080"));
        // The update is downloaded and installed as root: only over https.
        QVERIFY(AppConfig::updateUrlLatestVersion().startsWith("https://"));
        QVERIFY(AppConfig::updateUrlDirect().startsWith("https://"));
        for (const QString& url : {AppConfig::supportUrl(), AppConfig::uninstallUrl(),
                                   AppConfig::privacyPolicyUrl(), AppConfig::eulaUrl()}) {
            // The slash closes the host part. Without it, an address on port 180801 would also
            // pass as starting with port 18080.
            QVERIFY2(url.startsWith(AppConfig::hostUrl() + "/"), qPrintable(url));
        }
        QVERIFY(AppConfig::appLocalizations().contains("en"));
        QVERIFY(!AppConfig::sendLogsEmail().isEmpty());
        QCOMPARE(AppConfig::appVersion(), QStringLiteral("2.1"));
        QCOMPARE(BundleZRExtended::appVersionString(), QStringLiteral("2.1.45"));
        QCOMPARE(Bundle::mainBundle().bundleIdentifier(), QStringLiteral("vaz.urozereder.udu.vav"));
        QCOMPARE(Bundle::mainBundle().infoDictionary().value("CFBundleDisplayName").toString(),
                 QStringLiteral("VPN by Calvenor"));
    }

    void test_appDataURL() {
        Bundle::setMainBundlePath(VPN_BUNDLE_DIR);
        const QUrl url = AppConfig::appDataURL();
        QVERIFY(url.isLocalFile());
        // The folder is the data home from initTestCase() followed by the bundle identifier.
        QCOMPARE(url.toLocalFile(), m_home.filePath("data") + "/vaz.urozereder.udu.vav");
        QVERIFY(!QFileInfo::exists(url.toLocalFile())); // not created

        // writeInfo() is not called, so there is no identifier to name the folder and the URL has
        // to be invalid.
        BundleFixture noIdentifier;
        Bundle::setMainBundlePath(noIdentifier.path());
        QVERIFY(!AppConfig::appDataURL().isValid());
    }

    void test_deviceUniqueID() {
        QTemporaryDir dir;
        const QString machineId = dir.filePath("machine-id");
        QVERIFY(BundleFixture::write(machineId, "0123456789abcdef0123456789abcdef\n"));
        platform::PlatformUUID::setMachineIdPath(machineId);
        // A UUID left in the store would be returned at once, and the hardware value would not be
        // asked for.
        AppStorageManager::sharedManager()->removeDeviceUUID();
        // Taken from the accessor and not spelled out, so the case does not depend on how the
        // value is formed from the file.
        const QString hardware = StringAddition::hardwareUUID();
        QVERIFY(!hardware.isEmpty());

        QStringList lines;
        // All three calls return the same text, so the log lines are what shows whether a call
        // fetched and stored the value or just read it back.
        const int hook = platform::Log::addHook(
            [&lines](const platform::LogRecord& record) { lines << record.message; });
        const QString first = AppConfig::deviceUniqueID();
        // Copied before the list is cleared for the next call.
        const QStringList firstLines = lines;
        lines.clear();
        const QString second = AppConfig::deviceUniqueID();
        const QStringList secondLines = lines;

        // The stored value wins even when the hardware one changes.
        QVERIFY(BundleFixture::write(machineId, "fedcba9876543210fedcba9876543210\n"));
        lines.clear();
        const QString third = AppConfig::deviceUniqueID();
        platform::Log::removeHook(hook);

        QCOMPARE(first, hardware);
        // The first call looks up the hardware value and then stores it, in this order.
        QCOMPARE(firstLines,
                 QStringList({"|AppConfig| Missing device UUID get hardwareUUID: " + hardware,
                              "-[AppStorageManager storeDeviceUUID:]: '" + hardware + "'."}));
        QCOMPARE(AppStorageManager::sharedManager()->deviceUUID(), hardware);
        QCOMPARE(second, hardware);
        // No lines means that the second call neither asked for the hardware value nor stored
        // anything.
        QVERIFY2(secondLines.isEmpty(), qPrintable(secondLines.join('\n')));
        QCOMPARE(third, hardware);
        QVERIFY(lines.isEmpty());

        // Removing the item makes the next call take the hardware value again.
        AppStorageManager::sharedManager()->removeDeviceUUID();
        // The machine-id file has held its second content since the third call, so the new UUID
        // must differ from the first one.
        QCOMPARE(AppConfig::deviceUniqueID(), StringAddition::hardwareUUID());
        QVERIFY(AppConfig::deviceUniqueID() != hardware);
        // Leaves the store empty for the cases that follow.
        AppStorageManager::sharedManager()->removeDeviceUUID();
    }

    // Without a machine-id file there is no hardware value. The null string is still handed to the
    // store, as the second log line shows, but reading it back gives null, so no made-up
    // identifier takes its place.
    void test_deviceUniqueIDWithoutHardwareValue() {
        platform::PlatformUUID::setMachineIdPath(m_home.filePath("no-such-machine-id"));
        AppStorageManager::sharedManager()->removeDeviceUUID();
        QStringList lines;
        const int hook = platform::Log::addHook(
            [&lines](const platform::LogRecord& record) { lines << record.message; });
        const QString id = AppConfig::deviceUniqueID();
        platform::Log::removeHook(hook);
        QVERIFY(id.isNull());
        QCOMPARE(lines, QStringList({"|AppConfig| Missing device UUID get hardwareUUID: (null)",
                                     "-[AppStorageManager storeDeviceUUID:]: '(null)'."}));
        QVERIFY(AppStorageManager::sharedManager()->deviceUUID().isNull());
    }

private:
    // A member and not a local, so the folder behind the two variables exists for as long as the
    // test object does.
    QTemporaryDir m_home;
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_AppConfig.moc"
