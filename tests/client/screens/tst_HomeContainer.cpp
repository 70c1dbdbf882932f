// The home container in a real window: the panel swap, the About and Update
// sheets with their toggles, the background click that closes the pop-ups,
// what closing the window means, the country handed to the engine, and a
// second home after a rebuild.
#include "ApplicationTerminator.h"
#include "AppStorageManager.h"
#include "home/HomeView.h"
#include "LocalString.h"
#include "NotificationCenter.h"
#include "ScreensFixture.h"
#include "ScreenShots.h"
#include "SheetHost.h"
#include "ZRVPNManager.h"

#include <QToolButton>

using namespace screenstest;
using platform::NotificationCenter;

namespace {

// Works on a home window made anew for each case, driving it by notifications and clicks and
// reading the result from the home's accessors. post() sends a notification and drains the main
// queue before it returns, so reactions queued there are done by the next check. The provider, the
// probe host and the bundle are set up once and shared, while init() makes the window and
// cleanup() destroys it. init() also turns the sheets' animation off and waits for the first list,
// so that neither gets in the way of what a case posts.
void post(const QString& name, const QVariantMap& userInfo = QVariantMap()) {
    NotificationCenter::defaultCenter()->post(name, userInfo);
    drainMainQueue();
}

} // namespace

class TestHomeContainer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void loadMakesTheWindowTitledWithTheMainPanel();
    void panelSwap();
    void togglesOpenAndCloseTheSheets();
    void backgroundClickClosesThePopupsInOrder();
    void closeMinimisesOrTerminates_data();
    void closeMinimisesOrTerminates();
    void selectionBecomesTheEnginesCountry();
    void secondHomeHasItsOwnObservers();

private:
    // Members are destroyed in reverse order: the window goes first, then the bundle, the two
    // hosts and last the folder with their files. Keep that order when adding one.
    QTemporaryDir m_dir;
    ProviderStandIn m_provider;
    ProviderStandIn m_probeHost;
    std::unique_ptr<ScreensBundle> m_bundle;
    std::unique_ptr<HomeWindow> m_home;
};

// Each step feeds the next: the folder holds the keys and the data file, the provider is started
// with both, and the bundle is made with the provider's address.
void TestHomeContainer::initTestCase() {
    // Comes first, so that outside the test environment nothing is started or written.
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    prepareScreenTest();
    const QString pki = makeTrustedPki(m_dir.path());
    QVERIFY(!pki.isEmpty());
    const QString data = m_dir.path() + QStringLiteral("/data.json");
    QVERIFY(writeFile(data, countriesData()));
    QVERIFY(m_provider.start(0, pki, {QStringLiteral("--data"), data}));
    QVERIFY(m_probeHost.start(18080, QString()));
    // Needs a provider that is already running, because its address is asked for here.
    m_bundle.reset(new ScreensBundle(m_provider.url()));
    LocalString::setAppLanguageCode(QStringLiteral("en"));
}

void TestHomeContainer::init() {
    // Must come before the window is made: loading the home sets this flag to true, and the first
    // case can see that only if it starts as false.
    AppStorageManager::sharedManager()->storeNotFirstRun(false);
    m_home.reset(new HomeWindow);
    QVERIFY(QTest::qWaitForWindowExposed(m_home->window(), 30000));
    // Without an animation a sheet is gone from the list of sheets once the queue is drained,
    // which the cases check right after a post.
    m_home->home()->sheetHost()->setAnimationDuration(0);
    // The list's own first choice comes before what a case posts, however slow the machine.
    QVERIFY(m_home->waitForFirstList());
}

// Runs after a failed case as well, so a window or a handler left by an early return does not
// reach the next case.
void TestHomeContainer::cleanup() {
    m_home.reset();
    // The handler of the closing case refers to a counter local to that case. It is removed before
    // the drain, so that nothing still queued can call it.
    ApplicationTerminator::setHandler(nullptr);
    drainMainQueue();
}

void TestHomeContainer::loadMakesTheWindowTitledWithTheMainPanel() {
    platform::Window* window = m_home->window();
    // The whole mask is compared, so an added style, such as a resizable frame, fails as much as a
    // missing one.
    QCOMPARE(window->styleMask(), platform::Window::Titled | platform::Window::Closable |
                                      platform::Window::Miniaturizable);
    QCOMPARE(window->windowTitle(), LocalString::forKey(QStringLiteral("<app_name>")));
    QCOMPARE(window->contentSize(), QSize(522, 319));
    HomeVC* home = m_home->home();
    QVERIFY(home->mainPanelVC()->isVisible());
    QVERIFY(!home->settingsVC()->isVisible());
    QCOMPARE(home->mainPanelVC()->geometry(), home->mainContainerFrame());
    QVERIFY(home->notificationsSubscribed());
    // The next splash may run the automatic update.
    QVERIFY(AppStorageManager::sharedManager()->notFirstRun());
    ScreenShots::save(window, QStringLiteral("home"));
}

// Goes to the settings and back by two routes each way, and after the swaps checks both panels,
// since exactly one of them may be visible.
void TestHomeContainer::panelSwap() {
    HomeVC* home = m_home->home();
    HomeMainPanelVC* panel = home->mainPanelVC();
    panel->btnSettings()->click();
    drainMainQueue();
    QVERIFY(home->settingsVC()->isVisible());
    QVERIFY(!panel->isVisible());
    QCOMPARE(home->settingsVC()->geometry(), home->mainContainerFrame());
    ScreenShots::save(m_home->window(), QStringLiteral("settings"));
    // "SHOW_SETTINGS" while the settings are shown keeps them shown.
    post(QStringLiteral("SHOW_SETTINGS"));
    QVERIFY(home->settingsVC()->isVisible());
    // No drain follows: the panels must have been swapped by the time the call returns. The same
    // holds for the back button below.
    home->clickSettingsPanelClose();
    QVERIFY(panel->isVisible());
    QVERIFY(!home->settingsVC()->isVisible());
    post(QStringLiteral("SHOW_SETTINGS"));
    QVERIFY(home->settingsVC()->isVisible());
    // The settings panel's own way back.
    auto* back = home->settingsVC()->findChild<QToolButton*>(QStringLiteral("buttonClose"));
    QVERIFY(back);
    back->click();
    QVERIFY(panel->isVisible());
}

// Follows the sheets through the home's pointers, which are null while a sheet is closed, and
// through the host's list.
void TestHomeContainer::togglesOpenAndCloseTheSheets() {
    HomeVC* home = m_home->home();
    int hideContext = 0;
    QObject context;
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("NT_HIDE_CONTEXT"), &context,
        [&](const platform::Notification&) { ++hideContext; });

    post(QStringLiteral("NT_TOGGLE_ABOUT"));
    QVERIFY(home->aboutVC());
    QCOMPARE(home->sheetHost()->topSheet(), home->aboutVC());
    // The toggle hides the context pop-up whichever way it goes: the count is 1 after opening
    // About and 2 after closing it.
    QCOMPARE(hideContext, 1);
    ScreenShots::save(m_home->window(), QStringLiteral("about-sheet"));
    post(QStringLiteral("NT_TOGGLE_ABOUT"));
    QVERIFY(!home->aboutVC());
    QCOMPARE(hideContext, 2);
    QVERIFY(home->sheetHost()->sheets().isEmpty());

    post(QStringLiteral("NT_TOGGLE_UPDATE"));
    QVERIFY(home->updateVC());
    post(QStringLiteral("NT_TOGGLE_ABOUT"));
    // Both shown; a hide only closes its own.
    QCOMPARE(home->sheetHost()->sheets().size(), 2);
    post(QStringLiteral("NT_HIDE_UPDATE"));
    QVERIFY(!home->updateVC());
    QVERIFY(home->aboutVC());
    // With no Update sheet left, a second hide must do nothing, and above all not close the About
    // sheet that is now on top.
    post(QStringLiteral("NT_HIDE_UPDATE"));
    QVERIFY(home->aboutVC());
    // The sheet's own button.
    auto* close = home->aboutVC()->findChild<QAbstractButton*>(QStringLiteral("buttonClose"));
    QVERIFY(close);
    close->click();
    drainMainQueue();
    QVERIFY(!home->aboutVC());
    QVERIFY(home->sheetHost()->sheets().isEmpty());
}

void TestHomeContainer::backgroundClickClosesThePopupsInOrder() {
    QStringList posted;
    QObject context;
    for (const char* name : {"NT_HIDE_ABOUT", "NT_HIDE_CONTEXT", "NT_HIDE_UPDATE"}) {
        NotificationCenter::defaultCenter()->addObserver(
            QString::fromLatin1(name), &context,
            [&posted](const platform::Notification& n) { posted << n.name; });
    }
    post(QStringLiteral("NT_TOGGLE_ABOUT"));
    // Opening the sheet has itself posted NT_HIDE_CONTEXT. Clearing the list leaves only what the
    // click causes.
    posted.clear();
    // A click on the panel's empty background reaches the home view.
    HomeMainPanelVC* panel = m_home->panel();
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(360, 20));
    drainMainQueue();
    // Compares the exact list: each notice once and in this order, the one for Update included,
    // although only About is open.
    QCOMPARE(posted, (QStringList{"NT_HIDE_ABOUT", "NT_HIDE_CONTEXT", "NT_HIDE_UPDATE"}));
    QVERIFY(!m_home->home()->aboutVC());
    posted.clear();
    // The settings button closes them too, in the same order.
    panel->btnSettings()->click();
    // Read without a drain, so the three notices have to go out within the click itself. They are
    // posted even with no sheet open.
    QCOMPARE(posted, (QStringList{"NT_HIDE_ABOUT", "NT_HIDE_CONTEXT", "NT_HIDE_UPDATE"}));
}

void TestHomeContainer::closeMinimisesOrTerminates_data() {
    QTest::addColumn<bool>("exitOnClose");
    QTest::newRow("EXIT_ON_CLOSE off: miniaturised") << false;
    QTest::newRow("EXIT_ON_CLOSE on: terminated") << true;
}

void TestHomeContainer::closeMinimisesOrTerminates() {
    QFETCH(bool, exitOnClose);
    // Stored after init() has made the window, so the close has to go by the flag as it is now,
    // not by a value read while loading.
    AppStorageManager::sharedManager()->storeAppExitOnClose(exitOnClose);
    int terminations = 0;
    // Takes the place of a real end of the program, so the case can count the requests and go on.
    ApplicationTerminator::setHandler([&] { ++terminations; });
    m_home->panel()->clickClose();
    drainMainQueue();
    QCOMPARE(terminations, exitOnClose ? 1 : 0);
    if (!exitOnClose) {
        // The window system carries out the change in its own time, hence a wait of up to 5
        // seconds in place of a direct check.
        QVERIFY(QTest::qWaitFor([&] { return m_home->window()->isMiniaturized(); }, 5000));
    }
    // The flag is kept in the store, not in the window, and would still be on for the next case.
    AppStorageManager::sharedManager()->storeAppExitOnClose(false);
}

// One notification has to reach both the engine and the main panel, and both must end up with the
// very country that was posted.
void TestHomeContainer::selectionBecomesTheEnginesCountry() {
    ZRVPNCountryPtr country(new ZRVPNCountry);
    country->setCountryName(QStringLiteral("Selectland"));
    post(QStringLiteral("NT_CLUSTERS_SELECT"),
         {{QStringLiteral("currentCountry"), QVariant::fromValue(country)}});
    QCOMPARE(ZRVPNManager::sharedManager()->currentCountry(), country);
    QCOMPARE(m_home->panel()->currentCountry(), country);
    // Without the entry the engine has no country.
    post(QStringLiteral("NT_CLUSTERS_SELECT"));
    // A missing entry clears the choice; the earlier "Selectland" must not stay behind in the
    // engine.
    QVERIFY(ZRVPNManager::sharedManager()->currentCountry().isNull());
}

void TestHomeContainer::secondHomeHasItsOwnObservers() {
    // This pointer turns null when the object is destroyed, which proves that the first home is
    // really gone and not just out of sight.
    QPointer<HomeVC> first = m_home->home();
    m_home->drop();
    drainMainQueue();
    QVERIFY(first.isNull());
    m_home.reset(new HomeWindow);
    // init() did this for the first window only, and the new home has a sheet host of its own.
    m_home->home()->sheetHost()->setAnimationDuration(0);
    drainMainQueue();
    post(QStringLiteral("NT_TOGGLE_ABOUT"));
    // One toggle, one sheet: the second home must answer the notification exactly once, with the
    // first home's observers gone.
    QCOMPARE(m_home->home()->sheetHost()->sheets().size(), 1);
    post(QStringLiteral("NT_HIDE_ABOUT"));
    QVERIFY(m_home->home()->sheetHost()->sheets().isEmpty());
}

QTEST_MAIN(TestHomeContainer)
#include "tst_HomeContainer.moc"
