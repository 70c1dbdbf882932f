// The user's side of the client's whole-program test: "VPN by Calvenor" as
// its application delegate starts it (the installed bundle, its launcher with
// the backend service, the engine with the real ovpncli through sudo), in this
// process, run by the normal test user, and driven as that user drives it:
// what is shown is found by its accessible role and name and clicked with the
// mouse. Each screen reached is saved as a picture in $WALK_SHOTS. The
// provider's HTTPS certificate is of a test CA ($WALK_TRUSTED_CA), which this
// process adds to the URL loader's trusted list; verification stays on.
//
// The steps build on each other and run in order; after a failed step the
// rest are skipped.
#include "AppDelegate.h"
#include "Appearance.h"
#include "AppStorageManager.h"
#include "Bundle.h"
#include "LocalString.h"
#include "Log.h"
#include "ProcessList.h"
#include "PropertyList.h"
#include "SheetWait.h"
#include "StatusItem.h"
#include "TemporaryDirectory.h"
#include "URLSession.h"
#include "UserActions.h"
#include "Window.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest>

#include <mutex>

using namespace useractions;

namespace {

// The same words can name both a button and a list, as "Favourites" does, so each search gives the
// roles it accepts next to the name.
const QList<QAccessible::Role> kLabels{QAccessible::StaticText};
// Either role is accepted, so a step does not depend on which of the two a view reports.
const QList<QAccessible::Role> kLists{QAccessible::List, QAccessible::Table};

} // namespace

// Qt Test calls the private slots by itself: initTestCase() once, then each step in the order
// declared here, with init() before it and cleanup() after it, and cleanupTestCase() at the end.
// The single AppDelegate lives through all of them, so a step starts on the screen, with the
// selection and the connection that the step before it left.
class ClientUserWalk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // The order of these declarations is the order of the walk. For instance,
    // aboutSheetAndUpdateDialog() needs the German connection that connectAgainInTheNewLanguage()
    // made.
    void splashThenHome();
    void connectToAChosenCountry();
    void favouriteShowsInTheFavouritesTab();
    void connectToAnotherCountry();
    void languageChangeBringsTheWindowBackInThatLanguage();
    void connectAgainInTheNewLanguage();
    void aboutSheetAndUpdateDialog();
    void quitFromTheTrayWhileConnected();

private:
    // Without a widget the main window is taken. Returns the file's path, or an empty string where
    // nothing was saved; a missing picture does not fail the step.
    QString shot(const QString& name, QWidget* widget = nullptr);
    QString shotOfScreen(const QString& name);
    // Clicks the row of that name below the shown list of that name.
    bool clickRow(const QString& list, const QString& row);
    // Waits until a sheet of the main window has slid in to its resting place.
    bool waitForSheetAtRest();
    // Opens the main panel's "…" menu and clicks the entry of that text key.
    void openMainMenuEntry(const QString& entryKey);
    // The connected look with its clock running, with `location` shown.
    void verifyConnectedLook(const QString& disconnect, const QString& connectedTime,
                             const QString& location);
    // -1 stands for "no state reported yet", so that a comparison made too early fails instead of
    // reading an empty list.
    int lastState() const { return m_states.isEmpty() ? -1 : m_states.last(); }
    // Goes by the path in the arguments, so a sudo that was given the client's path counts too;
    // this turns false only when that sudo has ended as well.
    bool clientRuns() const { return !processlist::mentioning(m_clientPath).isEmpty(); }
    QString logTail() const;
    // Whether exactly one process of that name runs, and as root.
    static bool runsAsRoot(const QByteArray& name);
    // `from` is an index into m_log, as logSize() returned it earlier; only messages from there on
    // are searched.
    bool logged(const QString& text, int from = 0) const;
    int logSize() const {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_log.size();
    }

    QString m_installed;
    QByteArray m_clientPath;
    QString m_shots;
    QPointer<AppDelegate> m_delegate;
    // Every state the manager has reported, in order; nothing is removed, so the last entry is the
    // present state.
    QList<int> m_states;
    QStringList m_log;
    // Guards m_log between the log hook, which writes it, and the readers; mutable because those
    // readers are const.
    mutable std::mutex m_logMutex;
    int m_logHook = 0;
    // Set by cleanup() after a failed step and not reset, which makes init() skip all later steps.
    bool m_broken = false;
    int m_exits = 0;
    // This and the list of clients are copied at the moment the application asks to exit, so that
    // the last step can judge that moment and not a later one.
    QList<int> m_statesAtExit;
    QStringList m_clientsAtExit;
};

// The log hook and the state connection are in place before the application is started at the end,
// so its first messages and states are recorded too. A failed check here returns at once, and Qt
// Test then runs none of the steps.
void ClientUserWalk::initTestCase() {
    m_installed = qEnvironmentVariable("VPN_INSTALLED_BUNDLE");
    m_shots = qEnvironmentVariable("WALK_SHOTS");
    QVERIFY2(QFileInfo(m_installed).isDir(), "VPN_INSTALLED_BUNDLE names no bundle");
    QVERIFY2(QFileInfo(m_shots).isWritable(), "WALK_SHOTS names no writable folder");
    QVERIFY2(platform::URLSession::addTrustedCertificatesFromPemFile(
                 qEnvironmentVariable("WALK_TRUSTED_CA")),
             "WALK_TRUSTED_CA names no certificate");
    // Kept as encoded bytes because it is compared with the raw bytes of /proc/<pid>/cmdline.
    m_clientPath = QFile::encodeName(m_installed + QStringLiteral("/Contents/Resources/ovpncli"));

    m_logHook = platform::Log::addHook([this](const platform::LogRecord& record) {
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_log.append(record.message);
    });
    connect(ZRVPNManager::sharedManager(), &ZRVPNManager::connectionStateChanged, this,
            [this](int state) { m_states.append(state); });

    // As the application's main() does it.
    platform::Bundle::setMainBundlePath(m_installed);
    // Follows the bundle path and precedes the delegate, so the look is set before the application
    // makes its first window.
    platform::Appearance::apply(qApp);
    // The language step destroys the main window and waits for a new one; closing the last window
    // must not count as quitting in between.
    QApplication::setQuitOnLastWindowClosed(false);
    m_delegate = new AppDelegate;
    // Stands in for the real end of the process: it only counts the call and copies what holds
    // then, and the test goes on to inspect it. The count also shows a second exit, as
    // quitFromTheTrayWhileConnected() wants exactly 1.
    m_delegate->setProcessExit([this] {
        ++m_exits;
        m_statesAtExit = m_states;
        m_clientsAtExit = processlist::mentioning(m_clientPath);
    });
    // No browser in the test: the post-install page is only noted.
    m_delegate->setLinkOpener([](const QUrl& url) {
        qInfo("link the application would open: %s", qPrintable(url.toString()));
        return true;
    });
    m_delegate->applicationDidFinishLaunching(
        {m_installed + QStringLiteral("/Contents/MacOS/VPN by Calvenor")}, false);
}

// A QSKIP here keeps the step's own body from running. The skipped step is not a failed one, so
// cleanup() does not report the first failure again.
void ClientUserWalk::init() {
    if (m_broken) {
        QSKIP("an earlier step failed");
    }
}

void ClientUserWalk::cleanup() {
    // Runs right after the failed step, while the application is still as the failure left it.
    if (QTest::currentTestFailed()) {
        m_broken = true;
        qInfo("What the screen shows:\n%s", qPrintable(describeScreen()));
        qInfo("The last log lines:\n%s", qPrintable(logTail()));
        // The whole screen is taken, since a menu or another window may be what is in the way. A
        // failure in the first step gives failed-splashThenHome.png.
        shotOfScreen(QStringLiteral("failed-%1").arg(QTest::currentTestFunction()));
    }
}

// The delegate goes first, so that what it logs while ending still finds the hook. The hook refers
// to this object and must be removed before the object ends; the shared session is ended after its
// user.
void ClientUserWalk::cleanupTestCase() {
    delete m_delegate.data();
    platform::Log::removeHook(m_logHook);
    platform::URLSession::endSharedSession();
}

QString ClientUserWalk::logTail() const {
    std::lock_guard<std::mutex> lock(m_logMutex);
    // With 100 messages this starts at index 60; with 12 the difference is -28 and qMax makes it
    // 0. These are messages, and one of them may span several lines.
    return m_log.mid(qMax(0, m_log.size() - 40)).join(QLatin1Char('\n'));
}

// Two processes of that name fail as surely as none. The Uid line lists the real, effective, saved
// and file system user, and all four must be 0. If the process ends in between, its status reads
// as empty and the answer is false.
bool ClientUserWalk::runsAsRoot(const QByteArray& name) {
    const QList<qint64> pids = processlist::named(name);
    return pids.size() == 1 &&
           processlist::readProcFile(pids.first(), "status").contains("\nUid:\t0\t0\t0\t0\n");
}

bool ClientUserWalk::logged(const QString& text, int from) const {
    std::lock_guard<std::mutex> lock(m_logMutex);
    // A text that contains a line break is found only if it stands within one message. If `from`
    // equals the size, nothing is left to search and the answer is false.
    for (const QString& line : m_log.mid(from)) {
        if (line.contains(text)) {
            return true;
        }
    }
    return false;
}

QString ClientUserWalk::shot(const QString& name, QWidget* widget) {
    if (!widget) {
        widget = m_delegate ? m_delegate->mainWindow() : nullptr;
    }
    if (!widget) {
        return QString();
    }
    const QString path = m_shots + QLatin1Char('/') + name + QStringLiteral(".png");
    // grab() renders the widget itself, whatever lies over it, so a menu that is a window of its
    // own is not in the picture.
    if (!widget->grab().save(path)) {
        qWarning("screenshot not saved: %s", qPrintable(path));
        return QString();
    }
    qInfo("screenshot: %s", qPrintable(path));
    return path;
}

QString ClientUserWalk::shotOfScreen(const QString& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QString path = m_shots + QLatin1Char('/') + name + QStringLiteral(".png");
    // Window 0 is the whole screen, with menus and other windows as they lie over each other.
    if (!screen || !screen->grabWindow(0).save(path)) {
        return QString();
    }
    qInfo("screenshot: %s", qPrintable(path));
    return path;
}

// Succeeds only when the row is seen as selected after the click, so a caller may press the
// connect button straight away. The first wait is the longer one because the list may still be
// filling.
bool ClientUserWalk::clickRow(const QString& list, const QString& row) {
    QAccessibleInterface* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            QAccessibleInterface* table = find(list, kLists);
            // Set anew on each pass, so `found` is null and not a leftover if the list went away
            // again; that is why the result of the wait itself can be ignored.
            found = table ? findBelow(table, row, rows()) : nullptr;
            return found != nullptr;
        },
        30000);
    if (!found || !click(found)) {
        return false;
    }
    return QTest::qWaitFor(
        [&] {
            // Looked up afresh instead of using `found`, since the click may make the view rebuild
            // its rows.
            QAccessibleInterface* table = find(list, kLists);
            QAccessibleInterface* shown = table ? findBelow(table, row, rows()) : nullptr;
            return shown && shown->state().selected;
        },
        10000);
}

// The words are passed in because the steps use this in English and in German. A failed check
// returns only from this method: the caller runs on, but Qt Test has already marked the step as
// failed.
void ClientUserWalk::verifyConnectedLook(const QString& disconnect, const QString& connectedTime,
                                         const QString& location) {
    QVERIFY2(waitFor(disconnect, pressables(), 90000), qPrintable(describeScreen()));
    // The button and the reported state need not change at the same moment, so the state gets a
    // wait of its own.
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(ZRVPNStatusConnected), 30000);
    // The clock runs: the connected time moves on.
    QString first;
    QVERIFY(QTest::qWaitFor(
        [&] {
            first = shownTextStartingWith(connectedTime + QStringLiteral(": "));
            return !first.isEmpty();
        },
        30000));
    // The text must be present and different from the first reading; a clock that has vanished
    // does not count as one that moves.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QString now =
                         shownTextStartingWith(connectedTime + QStringLiteral(": "));
                     return !now.isEmpty() && now != first;
                 },
                 30000),
             qPrintable(first));
    // The virtual location is the country connected to.
    QTRY_VERIFY2_WITH_TIMEOUT(find(location, kLabels), qPrintable(describeScreen()), 30000);
    QVERIFY(clientRuns());
    // clientRuns() is also satisfied by the sudo in front of the client; this asks for the client
    // process itself, exactly one, as root.
    QVERIFY(runsAsRoot("ovpncli"));
}

void ClientUserWalk::splashThenHome() {
    platform::Window* window = m_delegate->mainWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    // Taken as soon as the window is exposed, before the wait for the home screen, or the splash
    // would be gone.
    shot(QStringLiteral("01-splash"));
    // The splash has made the account and shows the home: the country list
    // from the provider and the connect button.
    QVERIFY2(waitFor(QStringLiteral("Connect"), pressables(), 60000), qPrintable(describeScreen()));
    // Choosing a row also waits for the list to be filled, which is why the two countries after it
    // are looked up without waiting.
    QVERIFY2(clickRow(QStringLiteral("All Locations"), QStringLiteral("Germany")),
             qPrintable(describeScreen()));
    for (const QString& country : {QStringLiteral("United States"), QStringLiteral("Japan")}) {
        QAccessibleInterface* table = find(QStringLiteral("All Locations"), kLists);
        QVERIFY2(table && findBelow(table, country, rows()), qPrintable(describeScreen()));
    }
    // The button is shown before it can be used, perhaps, so being found is not enough: it must
    // also be enabled.
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("Connect"), pressables()) &&
                                 !find(QStringLiteral("Connect"), pressables())->state().disabled,
                             30000);
    QVERIFY(m_delegate->statusItem() && m_delegate->statusItem()->isVisible());
    // The launcher runs the backend service through sudo, as root.
    const QByteArray resources = QFile::encodeName(m_installed + "/Contents/Resources/");
    // This one is found by its path in the arguments, whoever runs it; the service after it is
    // found by its process name and must be root's.
    QTRY_VERIFY_WITH_TIMEOUT(!processlist::mentioning(resources + "quillonboot").isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(runsAsRoot("corvashelm"), 30000);
    shot(QStringLiteral("02-home"));
}

void ClientUserWalk::connectToAChosenCountry() {
    // Germany may still be selected from the step before; clickRow() asks only that the row is
    // selected in the end.
    QVERIFY(clickRow(QStringLiteral("All Locations"), QStringLiteral("Germany")));
    QVERIFY(click(QStringLiteral("Connect"), pressables()));
    verifyConnectedLook(QStringLiteral("Disconnect"), QStringLiteral("Connected"),
                        QStringLiteral("Germany"));
    shot(QStringLiteral("03-connected-germany"));
}

void ClientUserWalk::favouriteShowsInTheFavouritesTab() {
    // The list is covered while connected: the user disconnects first.
    QVERIFY(click(QStringLiteral("Disconnect"), pressables()));
    // Three signs of the end are awaited: the button, the reported state and the end of the client
    // process. Each can come later than the one before it.
    QVERIFY2(waitFor(QStringLiteral("Connect"), pressables(), 60000), qPrintable(describeScreen()));
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(ZRVPNStatusDisconnected), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!clientRuns(), 30000);

    QAccessibleInterface* table = waitFor(QStringLiteral("All Locations"), kLists);
    QVERIFY(table);
    QAccessibleInterface* row = findBelow(table, QStringLiteral("United States"), rows());
    QVERIFY2(row, qPrintable(describeScreen()));
    // Searched below this row and not on the whole screen, where another country's row may offer a
    // button of the same name.
    QVERIFY(click(findBelow(row, QStringLiteral("Add to favourites"), pressables())));
    // The button's changed name shows that the click took effect before the tab is switched.
    QTRY_VERIFY_WITH_TIMEOUT(findBelow(row, QStringLiteral("Remove from favourites"), pressables()),
                             10000);

    QVERIFY(click(QStringLiteral("Favourites"), pressables()));
    QAccessibleInterface* favourites = waitFor(QStringLiteral("Favourites"), kLists, 10000);
    QVERIFY2(favourites, qPrintable(describeScreen()));
    QTRY_VERIFY_WITH_TIMEOUT(findBelow(favourites, QStringLiteral("United States"), rows()), 10000);
    // Checked after the marked country has appeared, so an absent Germany cannot be due to a list
    // that is still empty. Having been connected to does not make a country a favourite.
    QVERIFY(!findBelow(favourites, QStringLiteral("Germany"), rows()));
    shot(QStringLiteral("04-favourites"));
}

void ClientUserWalk::connectToAnotherCountry() {
    // The favourites tab is still open from the step before, so the row is chosen in that list.
    QVERIFY(clickRow(QStringLiteral("Favourites"), QStringLiteral("United States")));
    QVERIFY(click(QStringLiteral("Connect"), pressables()));
    verifyConnectedLook(QStringLiteral("Disconnect"), QStringLiteral("Connected"),
                        QStringLiteral("United States"));
    shot(QStringLiteral("05-connected-united-states"));
}

void ClientUserWalk::languageChangeBringsTheWindowBackInThatLanguage() {
    // A QPointer turns null when its object is destroyed; the later check of `before` uses this to
    // tell a new window from the old one with new texts.
    const QPointer<platform::Window> before = m_delegate->mainWindow();
    QVERIFY(click(QStringLiteral("Settings"), pressables()));
    QVERIFY2(waitFor(QStringLiteral("Back"), pressables(), 10000), qPrintable(describeScreen()));
    shot(QStringLiteral("06-settings"));

    QVERIFY2(click(QStringLiteral("Language"), pressables()), qPrintable(describeScreen()));
    QAccessibleInterface* languages = waitFor(QStringLiteral("Languages"), kLists, 10000);
    QVERIFY2(languages, qPrintable(describeScreen()));
    QAccessibleInterface* german = nullptr;
    for (QAccessibleInterface* object : shownObjects()) {
        // The row may carry the language's own name or the English one. Asking for a row's role
        // keeps other texts with these words out.
        if (rows().contains(object->role()) &&
            (object->text(QAccessible::Name).contains(QLatin1String("Deutsch")) ||
             object->text(QAccessible::Name).contains(QLatin1String("German")))) {
            german = object;
        }
    }
    QVERIFY2(german, qPrintable(describeScreen()));
    shot(QStringLiteral("07-settings-languages"));
    QVERIFY(click(german));
    // The list must have closed before Apply is looked for on the page that remains.
    QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("Languages"), kLists), 10000);
    QAccessibleInterface* apply = find(QStringLiteral("Apply"), pressables());
    QVERIFY2(apply && !apply->state().disabled, qPrintable(describeScreen()));
    QVERIFY(click(apply));

    // The connected VPN is stopped, then the window comes back anew, in German.
    QTRY_VERIFY_WITH_TIMEOUT(!clientRuns(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), int(ZRVPNStatusDisconnected), 30000);
    // Comes before the search for German words, so those are found in the new window.
    QTRY_VERIFY_WITH_TIMEOUT(!before, 60000);
    QVERIFY2(waitFor(QStringLiteral("Verbinden"), pressables(), 60000),
             qPrintable(describeScreen()));
    for (const QString& text : {QStringLiteral("Alle Standorte"), QStringLiteral("Favoriten"),
                                QStringLiteral("Einstellungen")}) {
        QVERIFY2(find(text, pressables()), qPrintable(text + '\n' + describeScreen()));
    }
    // Only meaningful once the German button is there; on an empty screen this would hold as well.
    QVERIFY(!find(QStringLiteral("Connect"), pressables()));
    // The tray menu speaks German too.
    QMenu* menu = m_delegate->statusItem()->menu();
    QVERIFY(menu);
    QStringList entries;
    for (QAction* action : menu->actions()) {
        entries << action->text();
    }
    QVERIFY2(entries.contains(QStringLiteral("Einstellungen")), qPrintable(entries.join('|')));
    // The favourite is kept.
    QVERIFY(click(QStringLiteral("Favoriten"), pressables()));
    QAccessibleInterface* favourites = waitFor(QStringLiteral("Favoriten"), kLists, 10000);
    QVERIFY2(favourites, qPrintable(describeScreen()));
    QTRY_VERIFY_WITH_TIMEOUT(findBelow(favourites, QStringLiteral("United States"), rows()), 10000);
    shot(QStringLiteral("08-home-in-german"));
}

void ClientUserWalk::connectAgainInTheNewLanguage() {
    // The country is still looked for by its English name: the switch changes the words of the
    // interface, while this row keeps its name.
    QVERIFY(clickRow(QStringLiteral("Favoriten"), QStringLiteral("United States")));
    QVERIFY(click(QStringLiteral("Verbinden"), pressables()));
    verifyConnectedLook(QStringLiteral("Trennen"), QStringLiteral("Verbunden"),
                        QStringLiteral("United States"));
    shot(QStringLiteral("09-connected-in-german"));
}

bool ClientUserWalk::waitForSheetAtRest() {
    return sheetwait::sheetAtRest(m_delegate ? m_delegate->mainWindow() : nullptr);
}

// Takes text keys, not words, so it works in whatever language is set. The entries are found as
// labels, unlike the button that opens the menu. It ends only when the entry is gone, so the
// closing menu does not cover what comes next.
void ClientUserWalk::openMainMenuEntry(const QString& entryKey) {
    QVERIFY2(click(LocalString::forKey(QStringLiteral("main_menu")), pressables()),
             qPrintable(describeScreen()));
    QAccessibleInterface* entry = waitFor(LocalString::forKey(entryKey), kLabels, 10000);
    QVERIFY2(entry, qPrintable(describeScreen()));
    QVERIFY(click(entry));
    QTRY_VERIFY_WITH_TIMEOUT(!find(LocalString::forKey(entryKey), kLabels), 10000);
}

void ClientUserWalk::aboutSheetAndUpdateDialog() {
    // Still connected, in German: the "…" menu's About shows the name with the
    // installed version and the device identifier the splash stored.
    openMainMenuEntry(QStringLiteral("menu_about"));
    // A failed check in openMainMenuEntry() returns only from there; without this the step would
    // go on with no sheet open.
    if (QTest::currentTestFailed()) {
        return;
    }
    const QString deviceIdTitle = LocalString::forKey(QStringLiteral("about_device_id"));
    QAccessibleInterface* deviceId = waitFor(deviceIdTitle, {QAccessible::EditableText}, 10000);
    QVERIFY2(deviceId, qPrintable(describeScreen()));
    // The sheet slides in, so a picture or a click made earlier could catch it on its way and miss
    // the close button.
    QVERIFY(waitForSheetAtRest());
    const QString stored = AppStorageManager::sharedManager()->deviceUUID();
    // The form 8-4-4-4-12 in hexadecimal digits is checked first, because the comparison after it
    // would also pass if both sides were empty.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}$"))
            .match(stored)
            .hasMatch(),
        qPrintable(stored));
    QCOMPARE(deviceId->text(QAccessible::Value), stored);
    const QVariantMap info =
        platform::PropertyList::readFile(m_installed + QStringLiteral("/Contents/Info.plist"))
            .toMap();
    // A short version of 1.2 and a bundle version of 34 give "1.2.34". The same string is looked
    // for in the sheet and later in the log.
    const QString version = QStringLiteral("%1.%2").arg(
        info.value(QStringLiteral("CFBundleShortVersionString")).toString(),
        info.value(QStringLiteral("CFBundleVersion")).toString());
    const QString nameAndVersion = QStringLiteral("VPN by Calvenor ") + version;
    QVERIFY2(find(nameAndVersion, kLabels), qPrintable(nameAndVersion + '\n' + describeScreen()));
    QVERIFY(find(QStringLiteral("Über VPN by Calvenor"), kLabels));
    shot(QStringLiteral("10-about"));
    const QString close = LocalString::forKey(QStringLiteral("sheet_close"));
    QVERIFY(click(close, pressables()));
    // The sheet must be gone before the main menu is opened again for the update check.
    QTRY_VERIFY_WITH_TIMEOUT(!find(deviceIdTitle, {QAccessible::EditableText}), 10000);

    // "Check for Updates": the provider serves the installed version, and the
    // dialog says so once its own check has had the provider's answer.
    const int logBefore = logSize();
    // The length of the log was noted just before this, so messages of an earlier check cannot
    // satisfy the two log checks below.
    openMainMenuEntry(QStringLiteral("menu_check_update"));
    if (QTest::currentTestFailed()) {
        return;
    }
    const QString latest = LocalString::forKey(QStringLiteral("latest_version_already_installed"));
    QVERIFY2(waitFor(latest, kLabels, 60000), qPrintable(describeScreen()));
    QVERIFY(waitForSheetAtRest());
    QVERIFY(latest.contains(QLatin1String("VPN by Calvenor")));
    QVERIFY(find(LocalString::forKey(QStringLiteral("update_title")), kLabels));
    // With nothing newer to install, the dialog has no "Yes" to press, only "Ok".
    QVERIFY(!find(LocalString::forKey(QStringLiteral("Yes")), pressables()));
    QAccessibleInterface* ok = find(LocalString::forKey(QStringLiteral("Ok")), pressables());
    QVERIFY2(ok, qPrintable(describeScreen()));
    shot(QStringLiteral("11-update-latest-installed"));
    QVERIFY(click(ok));
    QTRY_VERIFY_WITH_TIMEOUT(!find(latest, kLabels), 10000);
    QVERIFY(logged(QStringLiteral("|UpdateVC| No update found"), logBefore));
    // The line break is part of the text, so heading and version have to stand in the same
    // message.
    QVERIFY2(logged(QStringLiteral("|AppUpdateManager| Latest Version :\n") + version, logBefore),
             qPrintable(logTail()));
    // The VPN stayed connected throughout.
    QCOMPARE(lastState(), int(ZRVPNStatusConnected));
    QVERIFY(clientRuns());
}

void ClientUserWalk::quitFromTheTrayWhileConnected() {
    QCOMPARE(lastState(), int(ZRVPNStatusConnected));
    const QString quit = QStringLiteral("VPN by Calvenor beenden");
    // The tray icon's own window where the tray is the X one; else the menu
    // opens where the icon sits, as a click on it does.
    QWidget* icon = nullptr;
    // The tray window's class is private to Qt and cannot be named in a cast, so it is recognised
    // by its class name; hidden ones do not count.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0 &&
            widget->isVisible()) {
            icon = widget;
        }
    }
    if (icon) {
        qInfo("the tray icon is clicked");
        QTest::mouseClick(icon, Qt::LeftButton, Qt::NoModifier, icon->rect().center());
    } else {
        qInfo("no tray icon window: the tray menu opens where the icon is");
        m_delegate->statusItem()->popUpMenu(
            m_delegate->statusItem()->trayIcon()->geometry().center());
    }
    QAccessibleInterface* entry = waitFor(quit, {QAccessible::MenuItem}, 10000);
    QVERIFY2(entry, qPrintable(describeScreen()));
    QMenu* menu = m_delegate->statusItem()->menu();
    // The entry can be found before the menu is drawn, so the pictures wait until the window is
    // exposed.
    QVERIFY(menu && QTest::qWaitForWindowExposed(menu, 10000));
    // The menu is passed in because it is a window of its own and would be missing from a picture
    // of the main window.
    shot(QStringLiteral("12-tray-menu"), menu);
    shotOfScreen(QStringLiteral("13-screen-with-tray-menu"));
    QVERIFY(click(entry));

    // The VPN is stopped first; the application ends once it has stopped.
    QTRY_COMPARE_WITH_TIMEOUT(m_exits, 1, 60000);
    QVERIFY(m_delegate->hasTerminated());
    // Reads the copy made at the exit call: a disconnect reported only afterwards would mean that
    // the application did not wait for it.
    QVERIFY2(!m_statesAtExit.isEmpty() && m_statesAtExit.last() == ZRVPNStatusDisconnected,
             qPrintable(logTail()));
    QVERIFY2(m_clientsAtExit.isEmpty(), qPrintable(m_clientsAtExit.join('\n')));
    // The engine's files and the last process id are gone.
    const QString engineFolder = platform::TemporaryDirectory::path();
    // Hidden files count, and so do sockets and pipes, which QDir lists only with the System flag.
    // Subfolders do not count.
    const QStringList left =
        QDir(engineFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(", "))));
    QVERIFY(!QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") +
                               QStringLiteral("/vaz.urozereder.udu.vav/openvpn.last_pid")));
    // The launcher was told to quit and takes the service along.
    QVERIFY2(logged(QStringLiteral("|VPN| Close service. DONE.")), qPrintable(logTail()));
}

// The appearance is prepared before QApplication exists. The walk is declared after the
// application and so is destroyed before it. qExec() returns the number of failed steps, so the
// exit status is 0 only when none failed.
int main(int argc, char** argv) {
    platform::Appearance::prepareApplication();
    QApplication app(argc, argv);
    ClientUserWalk walk;
    return QTest::qExec(&walk, argc, argv);
}

#include "ClientUserWalk.moc"
