#pragma once

#include "LogHandle.h"
#include "NotificationCenter.h"
#include "ViewController.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace Ui {
class SplashVC;
}
class SplashImage;

// The first content of the main window: an animated splash while the start-up
// road runs (automatic update, internet probe, account creation, credentials
// stored), then the home container in its place. It also owns the road's
// error alert with up to four answers.
//
// The road's pending steps (delays, request answers, alert answers) go on
// after the splash has left the window, as on the platform the splash came
// from: the credentials are still stored; only the steps that need the window
// find none and change nothing.
class SplashVC : public ViewController {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    // The alert's answers: the button tags.
    enum AlertOption { OptionContinue = 0, OptionRetry = 1, OptionRestart = 2, OptionQuit = 3 };

    explicit SplashVC(QWidget* parent = nullptr);
    ~SplashVC() override;

    // Subsystem "vaz.urozereder.udu.vav.screen.splash", category "GUI".
    static const platform::LogHandle& logger();

    SplashImage* backgroundImage() const;
    bool notificationsSubscribed() const { return m_notificationsSubscribed; }

    void notificationsSubscribe();
    void notificationsUnsubscribe();

    // The alert family. Each returns at once and shows the alert on the main
    // queue; a button exists for each action given (not empty) and for each
    // option enabled, in the order Continue, Retry, Restart, Quit. The alert
    // is a window of its own: it outlives the splash.
    static void showErrorMessage(const QString& message, const QString& title,
                                 const Action& continueBlock, const Action& retryBlock,
                                 bool restartOptionEnabled, bool quitOptionEnabled);
    static void showErrorMessage(const QString& message, const QString& title,
                                 const Action& continueBlock, const Action& retryBlock,
                                 bool restartOptionEnabled);
    static void showErrorMessage(const QString& message, const QString& title,
                                 const Action& continueBlock, const Action& retryBlock);
    static void showErrorMessage(const QString& message, const QString& title,
                                 const Action& continueBlock);
    static void showErrorMessage(const QString& message, const QString& title);
    static void showErrorMessageWithRetry(const QString& message, const QString& title,
                                          const Action& retryBlock);
    static void showAlertNoInternet(const Action& continueBlock, const Action& retryBlock);
    static void showErrorInternet(const Action& retryBlock);

    // What a pressed button does; false (and a fault line) for an answer that
    // matches no option given. A Restart whose stop of the VPN fails runs
    // `showAgain` (the same alert) instead of restarting.
    static bool actOnAlertAnswer(int answer, const Action& continueBlock, const Action& retryBlock,
                                 bool restartOptionEnabled, bool quitOptionEnabled,
                                 const Action& showAgain = Action());

protected:
    void viewDidLoad() override;
    void hideEvent(QHideEvent* event) override;

private:
    // The road's steps take the splash as a guarded pointer: it may be gone.
    static void checkForUpdate();
    static void checkConnection(QPointer<SplashVC> splash);
    static void registerVpn(QPointer<SplashVC> splash);
    static void openHome(QPointer<SplashVC> splash);
    // Stops a connected VPN first: the restart follows only when that worked.
    static void restartApplication(const Action& whenTheVpnStaysOn);

    void viewWillDisappear();

    std::unique_ptr<Ui::SplashVC> m_ui;
    bool m_notificationsSubscribed = false;
    platform::NotificationCenter::Token m_appReadyToken = 0;
};
