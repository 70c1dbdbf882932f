/*
 * Takes the application from launch to the home screen while the splash shows. viewDidLoad starts
 * an update check and, side by side with it, a chain of callbacks: internet probe, registration,
 * storing of the credentials, openHome. The app-ready notification is a second way to openHome;
 * whichever replaces the window's content first wins, and the other then finds the splash no
 * longer there and does nothing. The steps are static and hand on a guarded pointer, so a chain
 * can outlive the splash. The alert overloads end in the six-argument showErrorMessage, whose
 * answers actOnAlertAnswer carries out.
 */
#include "SplashVC.h"

#include "Alert.h"
#include "AppConfig.h"
#include "ApplicationTerminator.h"
#include "AppStorageManager.h"
#include "home/HomeVC.h"
#include "LocalString.h"
#include "Log.h"
#include "MainQueue.h"
#include "ServiceLink.h"
#include "SplashImage.h"
#include "VpnStopNotice.h"
#include "Window.h"
#include "ZRIdentityServer.h"
#include "ZRVPNManager.h"

#include "ui_SplashVC.h"

#include <QHideEvent>

using platform::Log;
using platform::LogLevel;
using platform::MainQueue;

namespace {

const char* const kAppReady = "NOTIFICATION_APP_READY";
const char* const kAppRestart = "APP_RESTART";

// Delays of the road, in milliseconds.
const int kProbeDelay = 1000;
const int kHomeAfterAppReady = 2000;
const int kCredentialsDelay = 3000;
const int kRestartDelay = 5000;

const int kDeviceTypeDesktop = 2;

QString yesNo(bool value) {
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

} // namespace

SplashVC::SplashVC(QWidget* parent)
    : ViewController(parent)
    , m_ui(new Ui::SplashVC) {
    m_ui->setupUi(this);
    // Gives screen readers a name for a view that is mainly an image.
    setAccessibleName(LocalString::forKey(QStringLiteral("<app_name>")));
}

// Does nothing more when hideEvent has already removed the observer, since the token is then 0.
// The destructor is defined here because unique_ptr needs the complete Ui::SplashVC to delete it.
SplashVC::~SplashVC() {
    notificationsUnsubscribe();
}

// The handle is built on the first call and shared by later ones.
const platform::LogHandle& SplashVC::logger() {
    static const platform::LogHandle handle(QStringLiteral("vaz.urozereder.udu.vav.screen.splash"),
                                            QStringLiteral("GUI"));
    return handle;
}

SplashImage* SplashVC::backgroundImage() const {
    return m_ui->backgroundImage;
}

void SplashVC::viewDidLoad() {
    Log::plain(QStringLiteral("|SplashVC| viewDidLoad"));
    checkForUpdate();
    // Without a host window there is no frame to remove, and the rest of the start-up still runs.
    if (platform::Window* window = hostWindow()) {
        window->setStyleMask(platform::Window::Borderless);
    }
    // The raw pointer becomes a QPointer here, which reads as null in the later steps once the
    // splash is destroyed.
    checkConnection(this);
    m_ui->backgroundImage->setAnimates(true);
    m_ui->backgroundImage->setImageName(QStringLiteral("splash"));
    notificationsSubscribe();
}

// A hide that comes from the window system, such as minimising, must keep the observer, because
// the splash still waits for the app-ready notification. When only a parent is hidden, isHidden()
// stays false for the splash.
void SplashVC::hideEvent(QHideEvent* event) {
    // Hidden by itself (taken out of the window), not with its window.
    if (!event->spontaneous() && isHidden()) {
        viewWillDisappear();
    }
    ViewController::hideEvent(event);
}

void SplashVC::viewWillDisappear() {
    notificationsUnsubscribe();
}

void SplashVC::checkForUpdate() {
    Log::plain(QStringLiteral("|SplashVC| checkForUpdate"));
    AppStorageManager* store = AppStorageManager::sharedManager();
    // Both flags must be set: if either notFirstRun() or autoupdate() is false, no request is
    // sent.
    if (!store->notFirstRun() || !store->autoupdate()) {
        return;
    }
    Log::plain(QStringLiteral("|AppDelegate| Updater: Run Auto-Update on First-Run."));
    // The callback captures nothing, so the answer is acted on even if the splash has gone by
    // then.
    ServiceLink::checkForUpdate([](bool updateAvailable) {
        if (!updateAvailable || ServiceLink::isUpdateDownloading()) {
            return;
        }
        // An install ends the application: never with a VPN run that is on
        // or may be up (an earlier start's that could not be ended).
        ZRVPNManager* engine = ZRVPNManager::sharedManager();
        // The state is read when the answer arrives, because the VPN may have changed since the
        // request. Disconnected with no earlier run alive goes on to the install; Connected, or
        // Disconnected with an earlier run that may be alive, does not.
        const int state = engine->currentStatus();
        if (engine->earlierRunMayBeAlive() ||
            (state != ZRVPNStatusDisconnected && state != ZRVPNStatusAuthenticationFailed)) {
            Log::plain(QStringLiteral("|SplashVC| The automatic update waits: the VPN is on."));
            return;
        }
        ServiceLink::downloadAndInstallUpdate();
    });
}

void SplashVC::notificationsSubscribe() {
    const platform::LogHandle log(QStringLiteral("ZR_BUNDLE_ID.splash"), QStringLiteral("GUI"));
    // A second registration would overwrite the first token, and the first observer could then no
    // longer be removed by it.
    if (m_notificationsSubscribed) {
        log.write(
            LogLevel::Default,
            QStringLiteral("Notifications: Subscribe FAILED with error: 'Already subscribed.'."));
        return;
    }
    m_notificationsSubscribed = true;
    log.write(LogLevel::Default, QStringLiteral("Notifications: Subscribe."));
    QPointer<SplashVC> self(this);
    m_appReadyToken = platform::NotificationCenter::defaultCenter()->addObserver(
        QLatin1String(kAppReady), this, [self](const platform::Notification&) {
            Log::plain(QStringLiteral("|SplashVC| NT_APP_READY"));
            // Removing the observer does not cancel this delay: once the notification has come,
            // openHome runs two seconds later and decides for itself whether the splash is still
            // in place.
            MainQueue::after(kHomeAfterAppReady, [self] { openHome(self); });
        });
}

void SplashVC::notificationsUnsubscribe() {
    // Token 0 means nothing is registered, so the call may be repeated, as when a hide is followed
    // by destruction.
    if (m_appReadyToken == 0) {
        return;
    }
    logger().write(LogLevel::Info, QStringLiteral("-[SplashVC notificationsUnsubscribe]"));
    platform::NotificationCenter::defaultCenter()->removeObserver(m_appReadyToken);
    m_appReadyToken = 0;
}

// A Retry comes through here too, so each new probe waits one second first.
void SplashVC::checkConnection(QPointer<SplashVC> splash) {
    MainQueue::after(kProbeDelay, [splash] {
        ServiceLink::checkIsInternetAvailable([splash](const QString& errorText) {
            // Null means the probe succeeded; an empty string that is not null still counts as a
            // failure.
            if (!errorText.isNull()) {
                Log::plain(QStringLiteral("|SplashVC| checkConnection: %1").arg(errorText));
                // Continue opens home without registering, so this chain then stores no
                // credentials. Retry begins again with the delay and the probe.
                showAlertNoInternet([splash] { openHome(splash); },
                                    [splash] { checkConnection(splash); });
                return;
            }
            registerVpn(splash);
        });
    });
}

void SplashVC::registerVpn(QPointer<SplashVC> splash) {
    Log::plain(QStringLiteral("|SplashVC| registerVpn"));
    ZRIdentityServer::sharedManager()->registerVpnForLabelID(
        AppConfig::labelID(), AppConfig::deviceUniqueID(),
        AppStorageManager::sharedManager()->accountKey(), kDeviceTypeDesktop, false,
        [splash](bool success, const QString&, const QString& username, const QString& password,
                 const platform::Error& error) {
            // All conditions must hold together: a reply with success set and no error, but with
            // an empty password, is still treated as a failure.
            if (!error.isNull() || !success || username.isEmpty() || password.isEmpty()) {
                Log::plain(QStringLiteral("|SplashVC| registerVpn FAILED: %1")
                               .arg(error.debugDescription()));
                // Retry is the only button here, and it repeats the registration alone, without a
                // new probe.
                showErrorMessageWithRetry(
                    QStringLiteral("It seems that your connection to our server is lost.\n"
                                   "Please fix connection and try again.\nCode: 5"),
                    QStringLiteral("Connection Error"), [splash] { registerVpn(splash); });
                return;
            }
            Log::plain(QStringLiteral("|SplashVC| registerVpn Success"));
            // The name and password arrive as references that may end with this callback, so the
            // delayed step keeps its own copies.
            MainQueue::after(kCredentialsDelay, [splash, username, password] {
                // Stored before openHome, so on this path the credentials are in place when HomeVC
                // is built. The splash is not needed for it.
                AppStorageManager::sharedManager()->storeVPNCredentials(username, password);
                openHome(splash);
            });
        });
}

void SplashVC::openHome(QPointer<SplashVC> splash) {
    Log::plain(QStringLiteral("|SplashVC| openHome."));
    // The splash stays up during a download, since the install that follows ends the application.
    if (ServiceLink::isUpdateDownloading()) {
        return;
    }
    // The splash is examined when the queued step runs, not when it is queued. If the notification
    // and the registration both queue one, the first swaps the content and the second sees a
    // contentView() that is not the splash.
    MainQueue::async([splash] {
        // A splash that has left its window (or is gone) has nothing to replace.
        platform::Window* window = splash ? splash->hostWindow() : nullptr;
        if (!window || window->contentView() != splash) {
            return;
        }
        auto* home = new HomeVC;
        // Replaces the borderless style from viewDidLoad with a normal frame before home goes in.
        window->setStyleMask(platform::Window::Titled | platform::Window::Closable |
                             platform::Window::Miniaturizable);
        window->setTitle(LocalString::forKey(QStringLiteral("<app_name>")));
        window->setContentView(home);
    });
}

void SplashVC::showErrorMessage(const QString& message, const QString& title,
                                const Action& continueBlock, const Action& retryBlock,
                                bool restartOptionEnabled, bool quitOptionEnabled) {
    // Texts, actions and flags are captured by value, because the caller's references may be gone
    // when the queue gets here.
    MainQueue::async([=] {
        const platform::LogHandle log(QStringLiteral("ZRKT_BUNDLE_ID.splash"),
                                      QStringLiteral("GUI"));
        log.write(LogLevel::Default,
                  QStringLiteral("Show Error Alert: { title: '%1', message: '%2'}, continueOption: "
                                 "'%3', retryOption: '%4', restartOption: '%5, quitOption: '%6' }.")
                      .arg(title, message, yesNo(bool(continueBlock)), yesNo(bool(retryBlock)),
                           yesNo(restartOptionEnabled), yesNo(quitOptionEnabled)));
        auto* alert = new platform::Alert;
        // A null title or message leaves the alert's own text untouched, while an empty one that
        // is not null is set.
        if (!title.isNull()) {
            alert->setMessageText(title);
        }
        if (!message.isNull()) {
            alert->setInformativeText(message);
        }
        if (continueBlock) {
            alert->addButton(LocalString::forKey(QStringLiteral("Continue")), OptionContinue);
        }
        if (retryBlock) {
            alert->addButton(LocalString::forKey(QStringLiteral("Retry")), OptionRetry);
        }
        if (restartOptionEnabled) {
            alert->addButton(LocalString::forKey(QStringLiteral("Restart")), OptionRestart);
        }
        if (quitOptionEnabled) {
            alert->addButton(LocalString::forKey(QStringLiteral("Quit")), OptionQuit);
        }
        alert->beginModal([=](int answer) {
            log.write(LogLevel::Default,
                      QStringLiteral("Show Error Alert: result: '%1'.").arg(answer));
            actOnAlertAnswer(answer, continueBlock, retryBlock, restartOptionEnabled,
                             quitOptionEnabled, [=] {
                                 // Rebuilds the same alert from the copies; it runs only when a
                                 // chosen Restart could not stop the VPN.
                                 showErrorMessage(message, title, continueBlock, retryBlock,
                                                  restartOptionEnabled, quitOptionEnabled);
                             });
        });
    });
}

// An answer counts only if its option was offered: answer 1 with an empty retryBlock matches no
// branch, is logged as a fault and gives false.
bool SplashVC::actOnAlertAnswer(int answer, const Action& continueBlock, const Action& retryBlock,
                                bool restartOptionEnabled, bool quitOptionEnabled,
                                const Action& showAgain) {
    if (continueBlock && answer == OptionContinue) {
        continueBlock();
    } else if (retryBlock && answer == OptionRetry) {
        retryBlock();
    } else if (restartOptionEnabled && answer == OptionRestart) {
        restartApplication(showAgain);
    } else if (quitOptionEnabled && answer == OptionQuit) {
        ApplicationTerminator::requestTermination();
    } else {
        const platform::LogHandle log(QStringLiteral("ZRKT_BUNDLE_ID.splash"),
                                      QStringLiteral("GUI"));
        log.write(
            LogLevel::Fault,
            QStringLiteral("Show Error Alert: FATAL ERROR: 'Unknown option - %1'.").arg(answer));
        return false;
    }
    // True says that an offered option was chosen, not that its work is done: a restart may still
    // be waiting for the VPN to stop.
    return true;
}

// Only posts the restart notification, five seconds late; rebuilding is left to whoever observes
// it. With a connected VPN the five seconds start after the stop has ended.
void SplashVC::restartApplication(const Action& whenTheVpnStaysOn) {
    const auto postRestartLater = [] {
        MainQueue::after(kRestartDelay, [] {
            platform::NotificationCenter::defaultCenter()->post(QLatin1String(kAppRestart));
        });
    };
    if (AppStorageManager::sharedManager()->getVPNStatus() == ZRVPNStatusConnected) {
        ZRVPNManager::sharedManager()->stopVPNConnection(
            [postRestartLater, whenTheVpnStaysOn](ZRVPNManager::StopOutcome outcome) {
                if (outcome == ZRVPNManager::StopOutcome::Ended) {
                    postRestartLater();
                    return;
                }
                // No restart while the run goes on: the splash stays, with its choices.
                VpnStopNotice::tell(VpnStopNotice::Road::Restart);
                // The action may be empty, as actOnAlertAnswer's default for showAgain is, and
                // calling an empty std::function throws.
                if (whenTheVpnStaysOn) {
                    whenTheVpnStaysOn();
                }
            });
        // Without this return the restart would be posted whatever the outcome of the stop.
        return;
    }
    postRestartLater();
}

// The shorter overloads form a chain in which each fills in one more default: five arguments drop
// Quit, four also Restart, three also Retry, and two leave no button at all.
void SplashVC::showErrorMessage(const QString& message, const QString& title,
                                const Action& continueBlock, const Action& retryBlock,
                                bool restartOptionEnabled) {
    showErrorMessage(message, title, continueBlock, retryBlock, restartOptionEnabled, false);
}

void SplashVC::showErrorMessage(const QString& message, const QString& title,
                                const Action& continueBlock, const Action& retryBlock) {
    showErrorMessage(message, title, continueBlock, retryBlock, false);
}

void SplashVC::showErrorMessage(const QString& message, const QString& title,
                                const Action& continueBlock) {
    // An empty Action tests as false, which is how a button is left out.
    showErrorMessage(message, title, continueBlock, Action());
}

void SplashVC::showErrorMessage(const QString& message, const QString& title) {
    showErrorMessage(message, title, Action());
}

// The empty first action leaves out Continue, so the user can only retry.
void SplashVC::showErrorMessageWithRetry(const QString& message, const QString& title,
                                         const Action& retryBlock) {
    showErrorMessage(message, title, Action(), retryBlock);
}

// Offers all four answers, so a user without a connection can still go on, restart or quit.
void SplashVC::showAlertNoInternet(const Action& continueBlock, const Action& retryBlock) {
    showErrorMessage(
        LocalString::forKey(QStringLiteral("It seems that your connection to our server is lost.")),
        LocalString::forKey(QStringLiteral("Connection Error")), continueBlock, retryBlock, true,
        true);
}

// The texts are looked up here because showErrorMessage translates only its button titles.
void SplashVC::showErrorInternet(const Action& retryBlock) {
    const QString messageKey = QStringLiteral("It seems that your connection to our server is "
                                              "lost. Please fix connection and try again.");
    showErrorMessageWithRetry(LocalString::forKey(messageKey),
                              LocalString::forKey(QStringLiteral("Connection Error")), retryBlock);
}
