#pragma once

#include "LogHandle.h"
#include "MainWindowView.h"
#include "NotificationCenter.h"
#include "StatusItem.h"
#include "ZRVPNManager.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

#include <QAction>

class LauncherProcess;
class QMenu;

// The application delegate: the start-up sequence (log file, launch switches,
// main window, status item, label settings, login item, launcher), the status
// menu, the rebuild on "APP_RESTART", and the road to the end: a connected VPN
// is stopped first, then the launcher is told to quit.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    enum TerminateReply { TerminateCancel = 0, TerminateNow = 1, TerminateLater = 2 };

    static const QString ClearUserDefaultsSwitch;  // "CLEAR_USERDEFAULTS"
    static const QString ClearVpnSwitch;           // "CLEAR_VPN"
    static const QString AppRestartNotification;   // "APP_RESTART"
    static const QString ShowSettingsNotification; // "SHOW_SETTINGS"
    static const QString PostInstallVisitedKey;    // "POST_INSTALL_URL_VISITED"
    static const QString LogFileName;              // "app_mac_logs.log"
    static const QString PostUninstallFileName;    // "zrpostuninstall"
    static const QString LastPidFileName;          // "openvpn.last_pid"
    static const QString LauncherName;             // "quillonboot"
    // After a quit while connected, the time until termination is asked again.
    static constexpr int TerminateAgainDelayMs = 3000;
    // Beyond the engine's bound of a stop, the longest a quit waits for its end.
    static constexpr int StopEndMarginMs = 2000;

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Subsystem "vaz.urozereder.udu.vav", category "Delegate".
    static const platform::LogHandle& logger();
    // Whether one of the arguments is exactly `name`.
    static bool hasLaunchSwitch(const QStringList& arguments, const QString& name);

    // What the platform calls.
    void applicationDidFinishLaunching(const QStringList& arguments, bool launchedAtLogin);
    void applicationDidBecomeActive();
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();

    // Every request to end the application comes here: asks
    // applicationShouldTerminate() and, when the answer is now, ends it.
    void terminate();
    // The end at the session's end, when the event loop was ended from outside:
    // a stop that runs is waited for, or a connected VPN is stopped (waiting
    // for it), then the usual last steps.
    void terminateAtSessionEnd();
    bool hasTerminated() const { return m_terminated; }

    // Steps of the start-up sequence.
    void redirectConsoleLogToDocumentFolder();
    void createMainWindow();
    void showMainWindow();
    void setupMenuBar();
    void listenNotifications();

    // The status menu.
    void clickTrayOpen();
    void clickTraySettings();
    void clickTrayQuit();
    void menuNeedsUpdate(QMenu* menu);

    // Label settings, launcher and clean-up.
    void getLabelConfig(std::function<void()> completion);
    void vpnRunService();
    void vpnCloseService();
    void cleanOpenVPN();

    bool isFromLoginItems() const { return m_isFromLoginItems; }
    MainWindowView* mainWindow() const { return m_mainWindow; }
    platform::StatusItem* statusItem() const { return m_statusItem; }
    QAction* trayItemSettings() const { return m_trayItemSettings; }
    LauncherProcess* serviceTask() const { return m_serviceTask; }
    bool closingService() const { return m_closingService; }

    // How the process ends once it may (default: the event loop ends with 0).
    void setProcessExit(std::function<void()> exit);
    // How a link is opened (default: the desktop's handler).
    void setLinkOpener(std::function<bool(const QUrl&)> opener);

Q_SIGNALS:
    // The start-up sequence has run to its end (the launcher's start).
    void launchFinished();
    // The application has ended its last steps; the process ends next.
    void applicationTerminated();

private:
    void finishLaunching();
    void afterFirstPaint(std::function<void()> next);
    void launchFollowUp();
    void openPostInstallLinkOnce();
    void writePostUninstallFile();
    void alignLoginItem();
    void settleEarlierRun();
    // The stop that runs ends the application at its end (within its bound).
    void terminateAtStopEnd();
    // The quit's stop failed: the user learns that the VPN stays on.
    void tellWhenTheVpnStaysOn();
    void activateIgnoringOtherApps();
    static QString dataFolder();

    bool m_closingService = false;
    bool m_isFromLoginItems = false;
    QPointer<MainWindowView> m_mainWindow;
    QPointer<platform::StatusItem> m_statusItem;
    QPointer<QAction> m_trayItemSettings;
    LauncherProcess* m_serviceTask = nullptr;

    // Launch state: the launch is being handled, and it came from the login items.
    bool m_handlingLaunch = false;
    bool m_launchedAtLogin = false;
    bool m_active = false;
    // Termination state.
    bool m_terminated = false;
    bool m_willTerminateDone = false;
    bool m_terminateAgainPending = false;
    bool m_stoppedForQuit = false;
    bool m_waitingForStop = false;
    bool m_stopWaitOver = false;
    bool m_toldVpnStaysOn = false;
    std::optional<ZRVPNManager::StopOutcome> m_quitStopOutcome;

    platform::NotificationCenter::Token m_restartObserver = 0;
    std::function<void()> m_processExit;
    std::function<bool(const QUrl&)> m_linkOpener;
};
