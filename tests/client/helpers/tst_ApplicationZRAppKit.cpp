/*
 * Tests the application helpers around name, login items, first run and diagnostic texts. Pure
 * functions such as appNameFrom and appFirstSession get their input from tables. The others read
 * the running bundle, so those tests first call useBundleNamed, which builds a bundle on disk and
 * makes it the main one. init() empties the config folder before each test and each row, and
 * cleanup() detaches the bundle again, so no test depends on what another stored.
 */
#include "../config-store/BundleFixture.h"
#include "ApplicationZRAppKit.h"
#include "AppStorageManager.h"
#include "Bundle.h"
#include "LoginItems.h"
#include "TaskZRFoundation.h"

#include <QtTest>

using State = ApplicationZRAppKit::State;
// QVariant has to know the type before it can serve as a column in diagnosticTexts_data and be
// fetched again.
Q_DECLARE_METATYPE(State)

class tst_ApplicationZRAppKit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void appName_data();
    void appName();
    void launchAtLoginRoundTrip_data();
    void launchAtLoginRoundTrip();
    void emptyNameAddsNothing();
    void bothFormsAddressOneItemUnderTheBuiltInName();
    void firstSession_data();
    void firstSession();
    void firstRunFollowsTheStore();
    void diagnosticTexts_data();
    void diagnosticTexts();

private:
    void useBundleNamed(const QVariant& displayName);

    QTemporaryDir m_home;
    // Owns the bundle of the current test; useBundleNamed replaces it and cleanup() destroys it.
    std::unique_ptr<BundleFixture> m_bundle;
};

void tst_ApplicationZRAppKit::initTestCase() {
    QVERIFY(m_home.isValid());
    // Set before any test runs, so that the config folder lies in the temporary directory and not
    // in the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
}

// QtTest calls this before every data row too. The tests count login items exactly, so an entry
// left by an earlier row would break them.
void tst_ApplicationZRAppKit::init() {
    QDir(m_home.filePath("config")).removeRecursively();
}

void tst_ApplicationZRAppKit::cleanup() {
    // The path is cleared first, so the main bundle never points at a fixture that is already
    // destroyed.
    platform::Bundle::setMainBundlePath(QString());
    m_bundle.reset();
}

// A running bundle whose display name is given (an invalid value: none).
void tst_ApplicationZRAppKit::useBundleNamed(const QVariant& displayName) {
    m_bundle = std::make_unique<BundleFixture>();
    QVariantMap info{{"CFBundleExecutable", "VPN by Calvenor"},
                     {"CFBundleIdentifier", "org.example.helpers"}};
    // An empty string is still a valid QVariant and is written as an empty display name; only
    // QVariant() leaves the key out.
    if (displayName.isValid()) {
        info.insert("CFBundleDisplayName", displayName);
    }
    QVERIFY(m_bundle->writeInfo(info));
    // The file name has to equal CFBundleExecutable above, and launchAtLoginRoundTrip expects this
    // path in the login item's command.
    const QString executable = m_bundle->path() + "/Contents/MacOS/VPN by Calvenor";
    QVERIFY(BundleFixture::write(executable, "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(executable, QFile::ReadOwner | QFile::ExeOwner));
    // Comes last, when Info and executable are complete, so nothing can read a half-built bundle.
    platform::Bundle::setMainBundlePath(m_bundle->path());
}

void tst_ApplicationZRAppKit::appName_data() {
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QString>("applicationName"); // null: no application object
    QTest::addColumn<QString>("name");
    QTest::newRow("display name first")
        << QVariantMap{{"CFBundleDisplayName", "Shown"}, {"CFBundleName", "Bundle"}} << "app"
        << "Shown";
    QTest::newRow("then the bundle name") << QVariantMap{{"CFBundleName", "Bundle"}} << "app"
                                          << "Bundle";
    // The number 7 is not turned into "7"; a value that is not a string counts as missing and the
    // search goes on to CFBundleName.
    QTest::newRow("a name of another type is none")
        << QVariantMap{{"CFBundleDisplayName", 7}, {"CFBundleName", "Bundle"}} << "app"
        << "Bundle";
    QTest::newRow("then the application object") << QVariantMap() << "app"
                                                 << "app";
    // Only a missing name leads to the next source. An empty one is taken as it is, although "app"
    // would be available.
    QTest::newRow("empty stays empty") << QVariantMap{{"CFBundleDisplayName", ""}} << "app"
                                       << "";
    QTest::newRow("nothing at all")
        << QVariantMap() << QString() << "<ERROR>='Cannot retrieve app name'";
}

void tst_ApplicationZRAppKit::appName() {
    QFETCH(QVariantMap, info);
    QFETCH(QString, applicationName);
    QFETCH(QString, name);
    QCOMPARE(ApplicationZRAppKit::appNameFrom(info, applicationName), name);
}

void tst_ApplicationZRAppKit::launchAtLoginRoundTrip_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("the product's name") << "VPN by Calvenor";
    // The name has a blank at each end and two in a row, so trimming or collapsing blanks anywhere
    // on the way would show.
    QTest::newRow("quotes and blanks") << R"( My "Quoted" VPN's  name )";
    // In a raw string \n is a backslash and an "n", not a line break. An escape added on writing
    // must be removed on reading, and nothing may be expanded.
    QTest::newRow("shell and markup characters") << R"($(id) `id` <b>&amp; 100% \n)";
}

// What the application delegate does at launch: add, see it, remove, see it gone.
void tst_ApplicationZRAppKit::launchAtLoginRoundTrip() {
    QFETCH(QString, name);
    useBundleNamed(name);
    QCOMPARE(ApplicationZRAppKit::appName(), name);
    QVERIFY(!ApplicationZRAppKit::appIsInLoginItems());

    ApplicationZRAppKit::setLaunchAtLogin(true);
    QVERIFY(ApplicationZRAppKit::appIsInLoginItems());
    // With a single item the list text is the bare name, which shows that it was stored and read
    // back unchanged.
    QCOMPARE(ApplicationZRAppKit::getLoginItems(), name);
    const QList<platform::LoginItem> items = platform::LoginItems::entries();
    QCOMPARE(items.size(), 1);
    // The executable's path contains blanks and must still come back as one argument. The second
    // argument marks a start made by the login item.
    QCOMPARE(items.first().command,
             (QStringList{m_bundle->path() + "/Contents/MacOS/VPN by Calvenor",
                          platform::LoginItems::LaunchedAtLoginArgument}));

    // A second alignment leaves one entry.
    ApplicationZRAppKit::setLaunchAtLogin(true);
    QCOMPARE(platform::LoginItems::entries().size(), 1);

    ApplicationZRAppKit::setLaunchAtLogin(false);
    QVERIFY(!ApplicationZRAppKit::appIsInLoginItems());
    QVERIFY(platform::LoginItems::entries().isEmpty());

    // The item is added again because the other way to remove it, with a returned result, needs
    // one to work on.
    ApplicationZRAppKit::setLaunchAtLogin(true);
    QVERIFY(ApplicationZRAppKit::removeAppFromLoginItems());
    QVERIFY(platform::LoginItems::entries().isEmpty());
}

// The "Mail" item is there so that a search by partial name has something to match. Turning the
// launch on must add nothing, and turning it off must leave "Mail" in place.
void tst_ApplicationZRAppKit::emptyNameAddsNothing() {
    useBundleNamed(QString(""));
    platform::LoginItems::add("Mail", "/usr/bin/mail");
    ApplicationZRAppKit::setLaunchAtLogin(true);
    QCOMPARE(platform::LoginItems::entries().size(), 1);
    // An empty name is part of every name, yet names no login item.
    QVERIFY(!ApplicationZRAppKit::appIsInLoginItems());
    ApplicationZRAppKit::setLaunchAtLogin(false);
    QCOMPARE(platform::LoginItems::names(), QStringList{"Mail"});
}

// An item added through one class is seen and removed through the other. Adding it a second time
// through TaskZRFoundation reports success but leaves one entry, so the two do not create
// duplicates.
void tst_ApplicationZRAppKit::bothFormsAddressOneItemUnderTheBuiltInName() {
    useBundleNamed("VPN by Calvenor");
    ApplicationZRAppKit::setLaunchAtLogin(true);
    QVERIFY(TaskZRFoundation::appIsInLoginItems());
    QVERIFY(TaskZRFoundation::addAppToLoginItems());
    QCOMPARE(platform::LoginItems::entries().size(), 1);
    QVERIFY(TaskZRFoundation::removeAppFromLoginItems());
    QVERIFY(!ApplicationZRAppKit::appIsInLoginItems());
}

void tst_ApplicationZRAppKit::firstSession_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("first");
    QTest::newRow("plain start") << QStringList{"vpn"} << false;
    QTest::newRow("ZR_FIRST_RUN") << QStringList{"vpn", "ZR_FIRST_RUN"} << true;
    // The position does not matter, but the argument must match as a whole: the last row shows
    // that "--FIRST_RUN" does not count.
    QTest::newRow("FIRST_RUN anywhere") << QStringList{"vpn", "-x", "FIRST_RUN", "y"} << true;
    QTest::newRow("CLEAR_USERDEFAULTS") << QStringList{"vpn", "CLEAR_USERDEFAULTS"} << true;
    QTest::newRow("only whole arguments") << QStringList{"vpn", "--FIRST_RUN"} << false;
}

void tst_ApplicationZRAppKit::firstSession() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, first);
    QCOMPARE(ApplicationZRAppKit::appFirstSession(arguments), first);
}

// Unlike appFirstSession, this answer comes from the stored settings and not from the arguments.
// The stored flag has the opposite sense: true means that the first run is over.
void tst_ApplicationZRAppKit::firstRunFollowsTheStore() {
    useBundleNamed("VPN by Calvenor");
    QVERIFY(ApplicationZRAppKit::appFirstRun());
    AppStorageManager::sharedManager()->storeNotFirstRun(true);
    QVERIFY(!ApplicationZRAppKit::appFirstRun());
}

void tst_ApplicationZRAppKit::diagnosticTexts_data() {
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("running");
    // The activation policy is left at its default, which the texts show as "Regular".
    State regular;
    regular.isRunning = true;
    regular.isActive = true;
    regular.finishedLaunching = true;
    regular.processIdentifier = 4242;
    QTest::newRow("regular") << regular
                             << "<NSApplication>{, isRunning: YES, isActive: YES, isHidden: NO, "
                                "activationPolicy: Regular }."
                             << "<NSApplication>{, isActive: 1, isHidden: 0, finishedLaunching: "
                                "1, PID: 4242, activationPolicy: Regular }.";
    State hidden;
    // Only the first text shows the class name; the second says NSApplication whatever is set
    // here. The first writes flags as YES and NO, the second as 1 and 0.
    hidden.className = "QApplication";
    hidden.isHidden = true;
    hidden.activationPolicy = 1;
    QTest::newRow("hidden accessory") << hidden
                                      << "<QApplication>{, isRunning: NO, isActive: NO, isHidden: "
                                         "YES, activationPolicy: Accessory }."
                                      << "<NSApplication>{, isActive: 0, isHidden: 1, "
                                         "finishedLaunching: 0, PID: 0, activationPolicy: "
                                         "Accessory }.";
    State prohibited;
    prohibited.activationPolicy = 2;
    State unknown;
    // Policies 1 and 2 have names of their own; a value such as 7 must give UNKNOWN.
    unknown.activationPolicy = 7;
    QTest::newRow("prohibited") << prohibited
                                << "<NSApplication>{, isRunning: NO, isActive: NO, isHidden: NO, "
                                   "activationPolicy: Prohibited }."
                                << "<NSApplication>{, isActive: 0, isHidden: 0, "
                                   "finishedLaunching: 0, PID: 0, activationPolicy: Prohibited }.";
    QTest::newRow("unknown policy") << unknown
                                    << "<NSApplication>{, isRunning: NO, isActive: NO, isHidden: "
                                       "NO, activationPolicy: UNKNOWN }."
                                    << "<NSApplication>{, isActive: 0, isHidden: 0, "
                                       "finishedLaunching: 0, PID: 0, activationPolicy: UNKNOWN }.";
}

void tst_ApplicationZRAppKit::diagnosticTexts() {
    QFETCH(State, state);
    QFETCH(QString, application);
    QFETCH(QString, running);
    QCOMPARE(ApplicationZRAppKit::debugDescription(state), application);
    QCOMPARE(ApplicationZRAppKit::runningApplicationDebugDescription(state), running);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(tst_ApplicationZRAppKit)
#include "tst_ApplicationZRAppKit.moc"
