/*
 * Carries the application from launch to exit. Launch applies the switches, builds the window and
 * the status menu, and leaves the slower work to finishLaunching() after the first paint. A quit
 * goes through terminate(), which applicationShouldTerminate() can put off while a VPN stop runs;
 * a timer or the stop's end then calls it again. terminateAtSessionEnd() is the way out once the
 * event loop has ended, so it waits in place. Both ways set m_terminated and share
 * applicationWillTerminate(), so the last steps run once.
 */
#include "AppDelegate.h"

#include "Alert.h"
#include "AppConfig.h"
#include "Application.h"
#include "ApplicationTerminator.h"
#include "ApplicationZRAppKit.h"
#include "AppStorageManager.h"
#include "AppUpdateManager.h"
#include "Bundle.h"
#include "BundleZRExtended.h"
#include "Image.h"
#include "LauncherProcess.h"
#include "LinkPolicy.h"
#include "LocalString.h"
#include "Log.h"
#include "MainWindowVC.h"
#include "MainWindowView.h"
#include "splash/SplashVC.h"
#include "StatusItem.h"
#include "UserDefaults.h"
#include "VpnStopNotice.h"
#include "ZRIdentityServer.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using platform::Log;
using platform::LogLevel;

const QString AppDelegate::ClearUserDefaultsSwitch = QStringLiteral("CLEAR_USERDEFAULTS");
const QString AppDelegate::ClearVpnSwitch = QStringLiteral("CLEAR_VPN");
const QString AppDelegate::AppRestartNotification = QStringLiteral("APP_RESTART");
const QString AppDelegate::ShowSettingsNotification = QStringLiteral("SHOW_SETTINGS");
const QString AppDelegate::PostInstallVisitedKey = QStringLiteral("POST_INSTALL_URL_VISITED");
const QString AppDelegate::LogFileName = QStringLiteral("app_mac_logs.log");
const QString AppDelegate::PostUninstallFileName = QStringLiteral("zrpostuninstall");
const QString AppDelegate::LastPidFileName = QStringLiteral("openvpn.last_pid");
const QString AppDelegate::LauncherName = QStringLiteral("quillonboot");

namespace {

const QString kLaunchNotification = QStringLiteral("NSApplicationDidFinishLaunchingNotification");

void logLine(LogLevel level, const QString& text) {
    AppDelegate::logger().write(level, text);
}

// Runs a step once a shown window has painted for the first time (right away
// when it is not shown), at the latest after kFirstPaintWaitMs.
constexpr int kFirstPaintWaitMs = 2000;

} // namespace

// Calls its step at most once and then deletes itself. Three triggers lead to run(): the window is
// not shown, it has painted, or the time is up. The first to arrive empties m_next, and a later
// one finds nothing to do. Each goes through a timer, so the step never runs inside start(). If
// the parent is destroyed first, the timers go with this object and the step is not called.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* window, std::function<void()> next, QObject* parent)
        : QObject(parent)
        , m_window(window)
        , m_next(std::move(next)) {}

    void start() {
        // A hidden window gets no paint event, so waiting for one would only use up the time
        // limit. A minimised window still counts as visible in Qt and may not paint; for that case
        // the limit below applies.
        if (!m_window || !m_window->isVisible()) {
            QTimer::singleShot(0, this, [this] { run(); });
            return;
        }
        m_window->installEventFilter(this);
        QTimer::singleShot(kFirstPaintWaitMs, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Paint) {
            // One paint is enough; with the filter left in place, further paints would queue more
            // calls of run().
            m_window->removeEventFilter(this);
            // After this paint has reached the screen.
            QTimer::singleShot(0, this, [this] { run(); });
        }
        // The window must still handle its paint itself, so the event is only watched, not taken.
        return false;
    }

private:
    void run() {
        if (!m_next) {
            return;
        }
        if (m_window) {
            m_window->removeEventFilter(this);
        }
        // A moved-from std::function has no specified content, so m_next is also set to null. This
        // happens before the call: if the step runs an event loop of its own and the time limit
        // fires in it, run() returns at the first test.
        const auto next = std::move(m_next);
        m_next = nullptr;
        deleteLater();
        next();
    }

    QPointer<QWidget> m_window;
    std::function<void()> m_next;
};

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
    , m_processExit([] { QCoreApplication::exit(0); })
    , m_linkOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    Application::setDelegate(this);
    // The screens and the update manager end the application through its own road.
    QPointer<AppDelegate> self(this);
    // The handlers are kept outside this object and could be called after it has gone; the
    // QPointer turns such a call into nothing.
    const auto terminateApplication = [self] {
        if (self) {
            self->terminate();
        }
    };
    ApplicationTerminator::setHandler(terminateApplication);
    AppUpdateManager::setApplicationTerminator(terminateApplication);
}

AppDelegate::~AppDelegate() {
    if (m_restartObserver) {
        platform::NotificationCenter::defaultCenter()->removeObserver(m_restartObserver);
    }
    // The pointers may be null, before launch for example; deleting null does nothing.
    delete m_mainWindow.data();
    delete m_statusItem.data();
    // Only the registered delegate takes the handlers away. If another one has registered since,
    // its handlers stay in place.
    if (Application::delegate() == this) {
        Application::setDelegate(nullptr);
        ApplicationTerminator::setHandler(nullptr);
        AppUpdateManager::setApplicationTerminator(nullptr);
    }
}

const platform::LogHandle& AppDelegate::logger() {
    static const platform::LogHandle handle(QStringLiteral("vaz.urozereder.udu.vav"),
                                            QStringLiteral("Delegate"));
    return handle;
}

// Compares whole arguments with their case: "CLEAR_VPN" matches, "--CLEAR_VPN" and "clear_vpn" do
// not.
bool AppDelegate::hasLaunchSwitch(const QStringList& arguments, const QString& name) {
    return arguments.contains(name);
}

// Replaces the call that ends the process. With an empty function, terminate() still does its last
// steps and emits its signal, but the event loop goes on.
void AppDelegate::setProcessExit(std::function<void()> exit) {
    m_processExit = std::move(exit);
}

// The function must not be empty: openPostInstallLinkOnce() calls it without a test.
void AppDelegate::setLinkOpener(std::function<bool(const QUrl&)> opener) {
    m_linkOpener = std::move(opener);
}

QString AppDelegate::dataFolder() {
    const QUrl url = AppConfig::appDataURL();
    // An empty result means that there is no data folder; the callers then leave out their file
    // work.
    return url.isValid() ? url.toLocalFile() : QString();
}

// Start-up.

void AppDelegate::applicationDidFinishLaunching(const QStringList& arguments,
                                                bool launchedAtLogin) {
    const QString handled = QStringLiteral("[%1] Handle notification: '%2")
                                .arg(QStringLiteral("AppDelegate"), kLaunchNotification);
    logLine(LogLevel::Default, handled);
    AppStorageManager* storage = AppStorageManager::sharedManager();

    // Comes this early so that what the following steps write to stderr reaches the log file.
    redirectConsoleLogToDocumentFolder();
    Log::plain(handled);

    // Both switches clear the store before the window is built, so the screens do not start with
    // values that are about to go.
    if (hasLaunchSwitch(arguments, ClearUserDefaultsSwitch)) {
        Log::plain(QStringLiteral("|AppDelegate| APP FIRST RUN."));
        storage->removeAppStorage();
        storage->resetSettings();
    }
    if (hasLaunchSwitch(arguments, ClearVpnSwitch)) {
        storage->removeVpnCredentials();
    }

    // createMainWindow() also serves the restart notification. The flag is true only around this
    // call, so only the launch window can stay hidden as a login item; a window built by a restart
    // is shown.
    m_handlingLaunch = true;
    m_launchedAtLogin = launchedAtLogin;
    createMainWindow();
    m_handlingLaunch = false;
    // Follows the window because it hands the new menu to it as the fallback menu. At launch
    // createMainWindow() cannot do this itself, as there is no status item yet.
    setupMenuBar();
    listenNotifications();
    // The rest waits until the window has been drawn: the keychain, the network
    // and the launcher then no longer hold up what the user sees first.
    afterFirstPaint([this] { finishLaunching(); });
}

void AppDelegate::finishLaunching() {
    QPointer<AppDelegate> self(this);
    // The answer may arrive after the delegate has gone, hence the QPointer.
    getLabelConfig([self] {
        if (self) {
            self->launchFollowUp();
        }
    });
    AppStorageManager::sharedManager()->setVpnDisabled(false);
    settleEarlierRun();
    alignLoginItem();
    vpnRunService();
    Q_EMIT launchFinished();
}

void AppDelegate::settleEarlierRun() {
    // An earlier start may have left its VPN up (a logout's kill, a stop that
    // failed): it is ended before the home screen takes a press, and the
    // window shows disconnected only when that worked.
    ZRVPNManager::sharedManager()->settleEarlierRun([](ZRVPNManager::StopOutcome outcome) {
        if (outcome != ZRVPNManager::StopOutcome::Ended) {
            VpnStopNotice::tell(VpnStopNotice::Road::EarlierStart);
        }
    });
}

void AppDelegate::afterFirstPaint(std::function<void()> next) {
    auto* watch = new FirstPaintWatch(m_mainWindow, std::move(next), this);
    watch->start();
}

void AppDelegate::redirectConsoleLogToDocumentFolder() {
    // From a terminal the lines stay where the user sees them.
    if (::isatty(STDERR_FILENO)) {
        return;
    }
    const QString folder = dataFolder();
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + LogFileName;
    // exists() follows links, so a link whose target is missing counts as absent; isSymLink()
    // catches that case. remove() then deletes the link and not what it points to.
    const QFileInfo previous(path);
    if (previous.exists() || previous.isSymLink()) {
        QFile file(path);
        if (file.remove()) {
            Log::plain(QStringLiteral("Removed previous log file"));
        } else {
            Log::plain(QStringLiteral("Error removing file at path: %1").arg(file.errorString()));
        }
    }
    // Private to the user; never through a link someone placed there.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Also the result when a link could not be removed above, since O_NOFOLLOW refuses it. stderr
    // then stays where it was.
    if (fd < 0) {
        return;
    }
    // Anything still buffered goes to the old target before the descriptor is exchanged. After
    // dup2(), descriptor 2 refers to the file by itself, so fd can be closed.
    std::fflush(stderr);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

// Builds a window that starts with the splash screen, at launch and again at each restart. It does
// not dispose of an earlier window: the restart observer does that before it calls this.
void AppDelegate::createMainWindow() {
    m_mainWindow = new MainWindowView(MainWindowView::ContentSize, platform::Window::Borderless);
    m_mainWindow->setTitle(LocalString::forKey(LocalString::AppNamePlaceholder));
    auto* controller = new MainWindowVC(m_mainWindow);
    controller->windowDidLoad();
    controller->setContentViewController(new SplashVC(m_mainWindow));
    m_mainWindow->center();
    if (m_statusItem) {
        m_mainWindow->setFallbackMenu(m_statusItem->menu());
    }

    if (m_handlingLaunch && m_launchedAtLogin) {
        // Set before the activation, whose queued applicationDidBecomeActive() then sees the flag,
        // clears it and returns without showing the window. The next activation finds it cleared
        // and shows the window.
        m_isFromLoginItems = true;
        Log::plain(QStringLiteral("|AppDelegate| VPN by Calvenor launched as login item"));
        activateIgnoringOtherApps();
        // No window shows; where no tray can bring it back it waits minimised.
        m_mainWindow->orderBack();
        return;
    }
    showMainWindow();
}

void AppDelegate::showMainWindow() {
    // An explicit showing ends the hold of a login start, so an activation still in the queue no
    // longer returns early.
    m_isFromLoginItems = false;
    activateIgnoringOtherApps();
    if (m_mainWindow) {
        m_mainWindow->makeKeyAndOrderFront();
    }
}

void AppDelegate::activateIgnoringOtherApps() {
    // The application's own activation at launch is its first one; later ones
    // come from the desktop (a second start) and arrive as applicationDidBecomeActive().
    if (m_active) {
        return;
    }
    // Set before the call is queued: applicationDidBecomeActive() can call showMainWindow(), which
    // comes back here. If it found the flag still false, the two would queue each other without
    // end.
    m_active = true;
    QTimer::singleShot(0, this, &AppDelegate::applicationDidBecomeActive);
}

void AppDelegate::applicationDidBecomeActive() {
    Log::plain(QStringLiteral("|AppDelegate| applicationDidBecomeActive"));
    if (m_isFromLoginItems) {
        Log::plain(QStringLiteral("|AppDelegate| didBecomeActive from login items"));
        m_isFromLoginItems = false;
        return;
    }
    showMainWindow();
}

void AppDelegate::setupMenuBar() {
    if (m_statusItem) {
        // The old item leaves the tray now, not when it is deleted.
        m_statusItem->hide();
        m_statusItem->deleteLater();
    }
    m_statusItem = new platform::StatusItem(this);
    m_statusItem->setTitle(LocalString::forKey(LocalString::AppNamePlaceholder));
    m_statusItem->setImage(platform::Image::named(QStringLiteral("AppIcon")));

    auto* menu = new QMenu;
    const auto entry = [menu](const char* key) {
        return menu->addAction(
            platform::literalMnemonicText(LocalString::forKey(QLatin1String(key))));
    };
    menu->addSeparator();
    connect(entry("Open"), &QAction::triggered, this, &AppDelegate::clickTrayOpen);
    m_trayItemSettings = entry("Settings");
    connect(m_trayItemSettings, &QAction::triggered, this, &AppDelegate::clickTraySettings);
    menu->addSeparator();
    connect(entry("Quit_software_name"), &QAction::triggered, this, &AppDelegate::clickTrayQuit);
    m_statusItem->setMenu(menu);
    m_statusItem->setMenuWillOpen([this](QMenu* opened) { menuNeedsUpdate(opened); });
    m_statusItem->show();
    if (m_mainWindow) {
        m_mainWindow->setFallbackMenu(menu);
    }
}

// Called through setMenuWillOpen() before the menu opens, so the state of the settings entry is
// set anew each time.
void AppDelegate::menuNeedsUpdate(QMenu*) {
    if (m_trayItemSettings) {
        m_trayItemSettings->setVisible(true);
    }
}

void AppDelegate::listenNotifications() {
    // With a second observer, one restart notification would build two windows.
    if (m_restartObserver) {
        return;
    }
    m_restartObserver = platform::NotificationCenter::defaultCenter()->addObserver(
        AppRestartNotification, this, [this](const platform::Notification&) {
            Log::plain(QStringLiteral("|AppDelegate| NT_APP_RESTART"));
            if (m_mainWindow) {
                m_mainWindow->orderOut();
                // The poster may be inside the old window's content: it goes later.
                m_mainWindow->deleteLater();
                // Cleared at once, because the old window lives on until the event loop deletes it
                // and must not be used as the current one meanwhile.
                m_mainWindow = nullptr;
            }
            createMainWindow();
            // Rebuilds the menu after the window. The new window has first received the old item's
            // menu as its fallback; this call replaces it with the new one.
            setupMenuBar();
        });
}

void AppDelegate::alignLoginItem() {
    // The system is changed only where it differs from the setting: wanted but not registered adds
    // the login item, registered but not wanted removes it, and equal values leave it alone.
    const bool isLoginItem = ApplicationZRAppKit::appIsInLoginItems();
    const bool wanted = AppStorageManager::sharedManager()->appAutorunEnabled();
    if (wanted && !isLoginItem) {
        ApplicationZRAppKit::setLaunchAtLogin(true);
    } else if (!wanted && isLoginItem) {
        ApplicationZRAppKit::setLaunchAtLogin(false);
    }
}

// The status menu.

void AppDelegate::clickTrayOpen() {
    // Put off to the next turn of the event loop, so the window changes after the menu's signal
    // has been delivered.
    QTimer::singleShot(0, this, [this] {
        if (m_mainWindow) {
            m_mainWindow->deminiaturize();
        }
    });
}

void AppDelegate::clickTraySettings() {
    QTimer::singleShot(0, this, [this] {
        // clickTrayOpen() queues its own work, so the settings notification below is posted before
        // the window is brought back.
        clickTrayOpen();
        platform::NotificationCenter::defaultCenter()->post(ShowSettingsNotification);
    });
}

void AppDelegate::clickTrayQuit() {
    terminate();
}

// Label settings.

void AppDelegate::getLabelConfig(std::function<void()> completion) {
    AppStorageManager* storage = AppStorageManager::sharedManager();
    ZRIdentityServer::sharedManager()->labelsettingsForLabelID(
        AppConfig::labelID(), AppConfig::deviceUniqueID(), storage->accountKey(), 1,
        LocalString::appLanguageCode(), AppConfig::appVersion(),
        [completion](QString support, QString linkAfterInstall, QString linkAfterUninstall,
                     platform::Error error) {
            AppStorageManager* store = AppStorageManager::sharedManager();
            // After a failed request the stored links stay as they are.
            if (!error.isNull()) {
                Log::plain(QStringLiteral("|AppDelegate| getLabelConfig FAILED: %1")
                               .arg(error.debugDescription()));
            } else {
                // An absent or null link keeps what was stored.
                if (!support.isNull()) {
                    // Null and empty differ here: an empty link in the answer is stored and
                    // replaces the earlier one, while a null one is passed over. The two links
                    // below follow the same rule.
                    store->storeSupportLink(support);
                }
                if (!linkAfterInstall.isNull()) {
                    store->storePostInstallLink(linkAfterInstall);
                }
                if (!linkAfterUninstall.isNull()) {
                    store->storePostUninstallLink(linkAfterUninstall);
                }
            }
            // Runs after a failure too, so the follow-up then works with the links of an earlier
            // launch.
            if (completion) {
                completion();
            }
        });
}

void AppDelegate::launchFollowUp() {
    openPostInstallLinkOnce();
    writePostUninstallFile();
}

void AppDelegate::openPostInstallLinkOnce() {
    platform::UserDefaults defaults = platform::UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(PostInstallVisitedKey)) {
        return;
    }
    const QString link = AppStorageManager::sharedManager()->postInstallLink();
    if (link.isEmpty()) {
        return; // the next launch tries again
    }
    // Marked before the link is checked and opened, so a refused link or a failed opening is not
    // tried again at the next launch. Only an empty link leaves the mark unset.
    defaults.setBool(true, PostInstallVisitedKey);
    const QUrl url = LinkPolicy::openableLink(link);
    if (!url.isValid()) {
        Log::plain(QStringLiteral("|AppDelegate| Post-install link not opened: only https links "
                                  "(http to this machine) are opened."));
        return;
    }
    m_linkOpener(url);
}

void AppDelegate::writePostUninstallFile() {
    const QString folder = dataFolder();
    if (folder.isEmpty()) {
        return;
    }
    const QString line = LinkPolicy::postUninstallLine(
        AppStorageManager::sharedManager()->postUninstallLink(), AppConfig::deviceUniqueID(),
        BundleZRExtended::appVersionString());
    // QSaveFile writes to a temporary file and puts it in place at commit(), so an unsuccessful
    // write leaves the earlier file whole.
    QSaveFile file(folder + QLatin1Char('/') + PostUninstallFileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(line.toUtf8());
        file.commit(); // a failed write is of no consequence to the client
    }
}

// The launcher.

void AppDelegate::vpnRunService() {
    logLine(LogLevel::Default, QStringLiteral("|VPN| Run service. BEGIN"));
    if (m_serviceTask) {
        logLine(LogLevel::Fault,
                QStringLiteral("|VPN| Run service. DONE with error: 'Already running.'."));
        return;
    }
    m_serviceTask = new LauncherProcess(this);
    // The end of the launcher is only logged; it is not started again from here.
    connect(m_serviceTask, &LauncherProcess::finished, this, [](int exitCode) {
        Log::plain(QStringLiteral("|VPN| The launcher has ended (exit code %1); the backend "
                                  "service runs no longer.")
                       .arg(exitCode));
    });
    const QString resources = platform::Bundle::mainBundle().resourcePath();
    if (resources.isEmpty()) {
        logLine(LogLevel::Fault,
                QStringLiteral("|VPN| Run service. DONE with error: 'Launcher not found at url: "
                               "'(null)'.'."));
        return;
    }
    const QString path = resources + QLatin1Char('/') + LauncherName;
    QString error;
    // Asked before the launch, so a launcher that cannot be reached gets a log line of its own,
    // apart from a failed start.
    if (!LauncherProcess::isReachable(path, &error)) {
        logLine(LogLevel::Fault, QStringLiteral("|VPN| Run service. DONE with error: 'Launcher "
                                                "running failed with error: '%1'.'.")
                                     .arg(error));
        return;
    }
    logLine(LogLevel::Default, QStringLiteral("|VPN| Run service. Set Launcher URL: '%1'.")
                                   .arg(QUrl::fromLocalFile(path).toString()));
    if (m_serviceTask->launch(path, &error)) {
        logLine(LogLevel::Default, QStringLiteral("|VPN| Run service. DONE."));
    } else {
        logLine(LogLevel::Fault,
                QStringLiteral("|VPN| Run service. DONE with error: '%1'.'.").arg(error));
    }
}

// Asks the launcher to end by writing a "quit" line to its input and does not wait for it to do
// so. Without a process or an input pipe it only logs.
void AppDelegate::vpnCloseService() {
    logLine(LogLevel::Default, QStringLiteral("|VPN| Close service. BEGIN"));
    if (m_closingService) {
        logLine(LogLevel::Fault,
                QStringLiteral("|VPN| Close service. DONE with error: 'Already closing...'."));
    } else if (!m_serviceTask || !m_serviceTask->hasInputPipe()) {
        logLine(LogLevel::Fault, QStringLiteral("|VPN| Close service. DONE with fatal error: "
                                                "'Missing Task or input Pipe.'."));
    } else {
        m_closingService = true;
        QString error;
        if (m_serviceTask->writeInput(QByteArrayLiteral("quit\n"), &error)) {
            logLine(LogLevel::Default, QStringLiteral("|VPN| Close service. DONE."));
        } else {
            logLine(LogLevel::Fault,
                    QStringLiteral("|VPN| Close service. DONE with fatal error: '%1'.").arg(error));
        }
        // Runs after a failed write as well, so the pid file is removed in both cases.
        cleanOpenVPN();
    }
    logLine(LogLevel::Default, QStringLiteral("|VPN| Close service. DONE."));
    m_closingService = false;
}

void AppDelegate::cleanOpenVPN() {
    const QString folder = dataFolder();
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + LastPidFileName;
    const QFileInfo info(path);
    // As with the log file, a link without a target counts as present and is removed.
    if (!info.exists() && !info.isSymLink()) {
        return;
    }
    QFile file(path);
    if (file.remove()) {
        Log::plain(QStringLiteral("Removed previous openvpn.last_pid file"));
    } else {
        Log::plain(QStringLiteral("Error removing file at path: %1").arg(file.errorString()));
    }
}

// The road to the end.

void AppDelegate::terminate() {
    // The flag is set only after a TerminateNow, so a quit that was put off can come through here
    // again. Once it is set, further requests do nothing.
    if (m_terminated) {
        return;
    }
    if (applicationShouldTerminate() != TerminateNow) {
        return;
    }
    // Set before the last steps, so a terminate() called from one of them or from a receiver of
    // the signal returns at once.
    m_terminated = true;
    applicationWillTerminate();
    Q_EMIT applicationTerminated();
    if (m_processExit) {
        m_processExit();
    }
}

// A quit with the VPN connected can take three passes. The first starts the stop and asks again
// after TerminateAgainDelayMs. If the stop still runs then, the second waits for its end through
// terminateAtStopEnd(). The last has no stop left to wait for and answers TerminateNow. With
// neither a connection nor a running stop, the first pass already gives that answer.
AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    Log::plain(QStringLiteral("|AppDelegate| applicationShouldTerminate"));
    // A request that waits already (the one 3 s after the stop, or the one at
    // a stop's end) ends the application.
    if (m_terminateAgainPending || m_waitingForStop) {
        return TerminateLater;
    }
    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    if (engine->isStopping() && !m_stopWaitOver) {
        // A stop runs (a Disconnect's, or this Quit's after 3 s): its end,
        // within its bound, ends the application, and it is this Quit's stop.
        m_stoppedForQuit = true;
        terminateAtStopEnd();
        return TerminateLater;
    }
    // At most one stop per Quit: the request 3 s later ends the application
    // whatever the stop did.
    if (!m_stoppedForQuit &&
        AppStorageManager::sharedManager()->getVPNStatus() == ZRVPNStatusConnected) {
        m_stoppedForQuit = true;
        QPointer<AppDelegate> self(this);
        engine->stopVPNConnection([self](ZRVPNManager::StopOutcome outcome) {
            if (self) {
                // Kept for tellWhenTheVpnStaysOn(), which needs it in a later pass. The QPointer
                // covers an answer that comes after the delegate has gone.
                self->m_quitStopOutcome = outcome;
            }
        });
        // While this is set, further quit requests get TerminateLater and start neither a second
        // stop nor a second timer.
        m_terminateAgainPending = true;
        // A precise timer: the stop gets its whole 3 s, never less.
        QTimer::singleShot(TerminateAgainDelayMs, Qt::PreciseTimer, this, [this] {
            // Cleared before the call, or applicationShouldTerminate() would put off the very
            // request this timer was meant to make.
            m_terminateAgainPending = false;
            terminate();
        });
        return TerminateLater;
    }
    // Comes only on the way to TerminateNow, when no further pass can bring another outcome.
    tellWhenTheVpnStaysOn();
    return TerminateNow;
}

void AppDelegate::terminateAtStopEnd() {
    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    m_waitingForStop = true;
    // The end handler must cut a connection that exists only once connect() has returned. Both
    // sides therefore share a holder that is filled afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    const auto end = [this, connection] {
        disconnect(*connection);
        // Cleared before terminate(), which would otherwise be put off again because of this flag.
        m_waitingForStop = false;
        terminate();
    };
    *connection = connect(engine, &ZRVPNManager::stopFinished, this,
                          [this, engine, end](ZRVPNManager::StopOutcome outcome) {
                              // More than one stop may be running. Each end overwrites the
                              // outcome, and the quit goes on only when the engine reports that
                              // none is left.
                              m_quitStopOutcome = outcome;
                              if (!engine->isStopping()) {
                                  end();
                              }
                          });
    // The stop's own bound ends it; this one only guards the wait.
    QTimer::singleShot(ZRVPNManager::StopLimitMs + StopEndMarginMs, this, [this, end] {
        // The timer is not cancelled when the stop ends in time; the cleared flag tells it that
        // there is nothing left to guard.
        if (!m_waitingForStop) {
            return;
        }
        Log::plain(QStringLiteral("|AppDelegate| The disconnect has not ended in time: the "
                                  "application ends."));
        // Lets the next applicationShouldTerminate() pass its isStopping() test although the stop
        // still runs; without it the wait would start over.
        m_stopWaitOver = true;
        if (!m_quitStopOutcome) {
            // With no outcome reported, the VPN has to be taken as possibly still up, so the user
            // is told. An outcome that has already arrived is kept.
            m_quitStopOutcome = ZRVPNManager::StopOutcome::MayBeAlive;
        }
        end();
    });
}

void AppDelegate::tellWhenTheVpnStaysOn() {
    // Silent in three cases: the user has been told already, no stop reported an outcome for this
    // quit, or the stop ended the VPN.
    if (m_toldVpnStaysOn || !m_quitStopOutcome ||
        *m_quitStopOutcome == ZRVPNManager::StopOutcome::Ended) {
        return;
    }
    m_toldVpnStaysOn = true;
    VpnStopNotice::tell(VpnStopNotice::Road::Quit);
}

// Does the work of terminate() without passes, since nothing could call it again later. It does
// not call m_processExit, because the loop which that would end is already over. If a quit was
// under way, it waits for that quit's stop or, with m_stoppedForQuit set, starts no second one.
void AppDelegate::terminateAtSessionEnd() {
    if (m_terminated) {
        return;
    }
    // Set before the waits: they run events, and a quit request that arrives among them must not
    // start its own way out.
    m_terminated = true;
    Log::plain(QStringLiteral("|AppDelegate| The event loop was ended from outside (the "
                              "session's end): last steps."));
    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    // No event loop any more: each wait runs the events itself, within the stop's bound.
    if (engine->isStopping()) {
        m_quitStopOutcome = engine->waitForStops();
    } else if (!m_stoppedForQuit &&
               AppStorageManager::sharedManager()->getVPNStatus() == ZRVPNStatusConnected) {
        m_stoppedForQuit = true;
        m_quitStopOutcome = engine->stopVPNConnectionAndWait();
    }
    // The notification may still reach the user before the session is gone.
    tellWhenTheVpnStaysOn();
    applicationWillTerminate();
    Q_EMIT applicationTerminated();
}

// The last steps of both ways out, done once. The run state and the store are written first, and
// only then is the launcher told to quit.
void AppDelegate::applicationWillTerminate() {
    if (m_willTerminateDone) {
        return;
    }
    m_willTerminateDone = true;
    // Never "disconnecting" for the next start: it settles the run that may be up.
    ZRVPNManager::sharedManager()->keepRunStateAtExit();
    AppStorageManager::sharedManager()->storeNotFirstRun(true);
    vpnCloseService();
}
