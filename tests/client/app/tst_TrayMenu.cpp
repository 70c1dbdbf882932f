// The status item and its menu, the window's close, and the rebuild on
// "APP_RESTART", in this process under Xvfb with a tray owner.
#include "AppDelegate.h"
#include "Application.h"
#include "AppStorageManager.h"
#include "AppTestBundle.h"
#include "MainWindowView.h"
#include "NotificationCenter.h"
#include "ScreenShots.h"
#include "StatusItem.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest>

using namespace apptest;

// Launches a real AppDelegate for one case at a time, works it through its menu actions, its
// window and posted notifications, and compares windows, log lines and the width of the tray panel
// with what is expected. init() makes the bundle, the case then calls launch(), and cleanup()
// takes both down and waits until the tray is back at the width measured in initTestCase().
// launch() replaces the process exit by a counter, so a case can go on checking after a quit. Menu
// actions are addressed by position, so the order pinned in menuEntries() is the one the other
// cases build on.
class TestTrayMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void menuEntries();
    void settingsIsAlwaysOffered();
    void openBringsTheWindowBack();
    void settingsOpensThenAsksForTheSettings();
    void quitEndsTheApplication();
    void closingTheWindow_data();
    void closingTheWindow();
    void restartRebuildsWindowAndTray();

private:
    void launch();
    // Looked up through the delegate at every call, so after a restart it gives the menu of the
    // new status item. Valid only once launch() has created the delegate.
    QMenu* menu() const { return m_delegate->statusItem()->menu(); }
    // Separators count too: 0 is a separator, 1 Open, 2 Settings, 3 a separator and 4 Quit.
    QAction* entry(int index) const { return menu()->actions().at(index); }

    // Members are destroyed in reverse order, so the home outlives the bundle, and the bundle
    // outlives the delegate.
    PrivateHome m_home;
    QScopedPointer<AppTestBundle> m_bundle;
    QScopedPointer<AppDelegate> m_delegate;
    int m_exits = 0;
    int m_emptyTrayWidth = -1;
    LogLines m_log;
};

void TestTrayMenu::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    prepareScreenTest();
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    // Has to be measured before the first launch(), as it stands for the tray without this
    // application's icon.
    m_emptyTrayWidth = trayPanelWidth();
    QVERIFY(m_emptyTrayWidth > 0);
}

// Runs before every case and every data row. The exit-on-close setting sits in a shared manager
// that outlives the delegate, so without the reset the `true` row of closingTheWindow() would
// carry over into the next case.
void TestTrayMenu::init() {
    m_bundle.reset(new AppTestBundle());
    m_exits = 0;
    m_log.clear();
    AppStorageManager::sharedManager()->storeAppExitOnClose(false);
}

// Runs after a failed case as well. The delegate goes first, since it was launched with the
// executable of the bundle that is removed last.
void TestTrayMenu::cleanup() {
    m_delegate.reset();
    closeLeftAlerts();
    m_bundle.reset();
    // The tray is empty again before the next case counts its icons.
    QTRY_COMPARE_WITH_TIMEOUT(trayPanelWidth(), m_emptyTrayWidth, 30000);
}

void TestTrayMenu::launch() {
    m_delegate.reset(new AppDelegate);
    // The exit and link hooks are set before the launch starts: a quit then only raises m_exits,
    // and a link is reported as opened without anything being opened.
    m_delegate->setProcessExit([this] { ++m_exits; });
    m_delegate->setLinkOpener([](const QUrl&) { return true; });
    bool finished = false;
    // Connected before applicationDidFinishLaunching(), so the signal is caught even if it comes
    // during that call.
    QObject::connect(m_delegate.data(), &AppDelegate::launchFinished,
                     [&finished] { finished = true; });
    m_delegate->applicationDidFinishLaunching({m_bundle->executable()}, false);
    // The last steps follow the window's first paint.
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 10000));
    QVERIFY(QTest::qWaitForWindowExposed(m_delegate->mainWindow(), 30000));
}

void TestTrayMenu::menuEntries() {
    launch();
    platform::StatusItem* item = m_delegate->statusItem();
    QVERIFY(item->isVisible());
    QCOMPARE(item->title(), QStringLiteral("VPN by Calvenor"));
    QCOMPARE(item->trayIcon()->toolTip(), QStringLiteral("VPN by Calvenor"));
    QCOMPARE(item->image().name(), QStringLiteral("AppIcon"));
    QVERIFY(!item->trayIcon()->icon().isNull());

    QStringList titles;
    for (QAction* action : menu()->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("---") : action->text());
        // No key equivalents.
        QVERIFY(action->shortcut().isEmpty());
    }
    QCOMPARE(titles, (QStringList{"---", "Open VPN by Calvenor", "Settings", "---",
                                  "Quit VPN by Calvenor"}));
    // Compares the action objects, not their texts: trayItemSettings() must be the very action in
    // the menu.
    QCOMPARE(m_delegate->trayItemSettings(), entry(2));

    // The icon sits in the tray, and the menu opens there.
    QTRY_VERIFY_WITH_TIMEOUT(trayPanelWidth() > m_emptyTrayWidth, 30000);
    // Opened once the splash's alert is up, which would close it when it came.
    QVERIFY(waitForSplashAlert());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    item->popUpMenu(QPoint(screen.right() - 40, 30));
    QVERIFY(QTest::qWaitForWindowExposed(menu(), 30000));
    // QRect::right() is the last column inside the rectangle. On a screen 1280 wide starting at 0
    // it is 1279, so 979 with a width of 301 reaches exactly to the edge.
    ScreenShots::saveScreen(QStringLiteral("tray-menu"), QRect(screen.right() - 300, 0, 301, 200));
    menu()->hide();
}

// Hides the entry and expects the opening of the menu to show it again. The menu is popped up
// directly, so the entry has to come back without StatusItem::popUpMenu().
void TestTrayMenu::settingsIsAlwaysOffered() {
    launch();
    m_delegate->trayItemSettings()->setVisible(false);
    QVERIFY(waitForSplashAlert());
    menu()->popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(menu(), 30000));
    QVERIFY(m_delegate->trayItemSettings()->isVisible());
    menu()->hide();
}

void TestTrayMenu::openBringsTheWindowBack() {
    launch();
    MainWindowView* window = m_delegate->mainWindow();
    window->miniaturize();
    QTRY_VERIFY_WITH_TIMEOUT(window->isMiniaturized(), 30000);
    entry(1)->trigger();
    // Asynchronously: nothing has happened inside the action.
    QVERIFY(window->isMiniaturized());
    // isVisible() alone would prove nothing, because a miniaturised window still counts as
    // visible, as closingTheWindow() checks.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isMiniaturized() && window->isVisible(), 30000);

    // Also a window that was never shown or was hidden.
    window->orderOut();
    QVERIFY(!window->isVisible());
    entry(1)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 30000);
}

void TestTrayMenu::settingsOpensThenAsksForTheSettings() {
    launch();
    MainWindowView* window = m_delegate->mainWindow();
    window->miniaturize();
    QTRY_VERIFY_WITH_TIMEOUT(window->isMiniaturized(), 30000);
    QStringList seen;
    QObject context;
    platform::NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("SHOW_SETTINGS"), &context, [&](const platform::Notification& note) {
            // User info would change the recorded text, so one list comparison covers the name,
            // the missing user info and the number of notifications.
            seen << note.name + (note.userInfo.isEmpty() ? "" : " with user info");
        });
    entry(2)->trigger();
    // trigger() runs its handlers before it returns, so an empty list here means the notification
    // was put off.
    QVERIFY(seen.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList{"SHOW_SETTINGS"}, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isMiniaturized() && window->isVisible(), 30000);
    QCOMPARE(m_exits, 0);
}

void TestTrayMenu::quitEndsTheApplication() {
    launch();
    // The launcher has to be up before Quit, because the text it receives is checked below.
    QTRY_VERIFY_WITH_TIMEOUT(m_bundle->launcherRuns(), 30000);
    entry(4)->trigger();
    // Unlike Open and Settings, Quit acts inside trigger(), so the count is checked without
    // waiting.
    QCOMPARE(m_exits, 1);
    QVERIFY(m_delegate->hasTerminated());
    QVERIFY(AppStorageManager::sharedManager()->notFirstRun());
    QTRY_COMPARE_WITH_TIMEOUT(m_bundle->launcherInput(), QByteArray("quit\n"), 30000);
    // A second Quit changes nothing.
    entry(4)->trigger();
    QCOMPARE(m_exits, 1);
}

void TestTrayMenu::closingTheWindow_data() {
    QTest::addColumn<bool>("exitOnClose");
    QTest::newRow("EXIT_ON_CLOSE off: miniaturised") << false;
    QTest::newRow("EXIT_ON_CLOSE on: the application ends") << true;
}

void TestTrayMenu::closingTheWindow() {
    QFETCH(bool, exitOnClose);
    // Overrides the `false` from init() and is stored before the launch.
    AppStorageManager::sharedManager()->storeAppExitOnClose(exitOnClose);
    launch();
    MainWindowView* window = m_delegate->mainWindow();
    window->performClose();
    QCOMPARE(m_log.count("|MainWindow| windowShouldClose"), 1);
    QCOMPARE(m_exits, exitOnClose ? 1 : 0);
    if (exitOnClose) {
        QVERIFY(!window->isVisible());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(window->isMiniaturized(), 30000);
        QVERIFY(window->isVisible());
    }
}

void TestTrayMenu::restartRebuildsWindowAndTray() {
    launch();
    QTRY_VERIFY_WITH_TIMEOUT(m_bundle->launcherRuns(), 30000);
    const qint64 launcher = m_bundle->launcherPid();
    QTRY_VERIFY_WITH_TIMEOUT(trayPanelWidth() > m_emptyTrayWidth, 30000);
    const int oneIconWidth = trayPanelWidth();

    // The second round shows that rebuilt objects can be rebuilt again. If a rebuild added another
    // observer, the second post would be logged twice and the count would be 3 instead of 2.
    for (int round = 1; round <= 2; ++round) {
        // A QPointer turns null when its object is deleted, so the old window and item can be
        // checked after the restart without touching freed memory.
        QPointer<MainWindowView> oldWindow = m_delegate->mainWindow();
        QPointer<platform::StatusItem> oldItem = m_delegate->statusItem();
        platform::NotificationCenter::defaultCenter()->post(QStringLiteral("APP_RESTART"));
        QCOMPARE(m_log.count("|AppDelegate| NT_APP_RESTART"), round);
        QVERIFY(oldWindow.isNull() || !oldWindow->isVisible());
        // The new window must exist as soon as post() returns. If the old one is already deleted,
        // this compares with null and so demands a window.
        QVERIFY(m_delegate->mainWindow() != oldWindow);
        QVERIFY(m_delegate->statusItem() != oldItem);
        QTRY_VERIFY_WITH_TIMEOUT(oldWindow.isNull() && oldItem.isNull(), 30000);
        // A fresh window at the splash, shown; exactly one icon in the tray.
        QVERIFY(QTest::qWaitForWindowExposed(m_delegate->mainWindow(), 30000));
        QCOMPARE(m_delegate->mainWindow()->size(), QSize(522, 319));
        QVERIFY(m_delegate->statusItem()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(trayPanelWidth(), oneIconWidth, 30000);
    }
    // The width may match for a moment before a late change, so it is read again after a pause.
    QTest::qWait(300);
    QCOMPARE(trayPanelWidth(), oneIconWidth);
    // The launcher and the other launch steps are not redone.
    QCOMPARE(m_bundle->launcherPid(), launcher);
    QVERIFY(m_bundle->launcherRuns());
    QCOMPARE(m_log.count("|VPN| Run service. BEGIN"), 1);
    QCOMPARE(m_log.count("Request labelsettings. endpointUrl"), 1);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ScreenShots::saveScreen(QStringLiteral("after-two-restarts"));
    ScreenShots::saveScreen(QStringLiteral("tray-after-two-restarts"),
                            QRect(screen.right() - 200, 0, 201, 40));
    // The rebuilt menu still works.
    entry(4)->trigger();
    // launch() set the exit hook once, on the delegate, and it still has to work after two
    // rebuilds.
    QCOMPARE(m_exits, 1);
}

QTEST_MAIN(TestTrayMenu)
#include "tst_TrayMenu.moc"
