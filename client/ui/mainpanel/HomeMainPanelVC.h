#pragma once

#include "Image.h"
#include "LogHandle.h"
#include "MainPanelRules.h"
#include "NotificationCenter.h"
#include "ViewController.h"
#include "ZRVPNCountry.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

namespace Ui {
class MainPanelVC;
}
namespace platform {
class ImageView;
}
class ImageButton;
class MainPanelVCDelegate;
class QLabel;
class QTimer;
class QToolButton;

// The home screen's main panel: the connect button and the connection's look
// (state line, loading overlay, map), the real and the virtual location, the
// internet watch, the connected-time clock and the country list's place.
//
// The panel follows the engine's state on the main thread and queues every
// view change on the main queue; a queued step, a delayed step or a request
// answer that comes after the panel is gone changes nothing.
class HomeMainPanelVC : public ViewController {
    Q_OBJECT
public:
    static constexpr int InternetCheckIntervalMs = 3000;
    static constexpr int LocationRetryDelayMs = 1000;
    static constexpr int LocationRetryLimit = 20;

    explicit HomeMainPanelVC(QWidget* parent = nullptr);
    ~HomeMainPanelVC() override;

    // Subsystem "vaz.urozereder.udu.vav.main", category "GUI".
    static const platform::LogHandle& logger();

    MainPanelVCDelegate* delegate() const { return m_delegate; }
    void setDelegate(MainPanelVCDelegate* delegate) { m_delegate = delegate; }

    bool isConnecting() const { return m_isConnecting; }
    bool connectionMonitoringActive() const { return m_connectionMonitoringActive; }
    int locationGetTry() const { return m_locationGetTry; }
    bool notificationsSubscribed() const { return m_notificationsSubscribed; }
    quint64 sessionDurationSeconds() const { return m_sessionDurationSeconds; }
    QTimer* sessionDurationTimer() const { return m_sessionDurationTimer; }
    platform::Image mapImage() const { return m_mapImage; }
    ZRVPNCountryPtr currentCountry() const { return m_currentCountry; }

    // Outlets.
    QLabel* labelLocation() const;
    QLabel* labelIpAddress() const;
    platform::ImageView* locationFlag() const;
    QLabel* labelVirtualLocation() const;
    QLabel* labelVirtualIpAddress() const;
    platform::ImageView* virtualLocationFlag() const;
    ImageButton* buttonConnect() const;
    QLabel* labelState() const;
    QWidget* loadingOverlay() const;
    QLabel* loadingOverlayLabel() const;
    platform::ImageView* mapImageView() const;
    platform::ImageView* mapImageAnimated() const;
    QWidget* contextMenuView() const { return m_contextMenuView; }
    QWidget* clustersContainer() const;
    QWidget* clustersView() const { return m_clustersView; }
    QToolButton* btnInfo() const;
    QToolButton* btnSettings() const;
    // The ten region views, in the order mapLocationEu, mapLocationUkraine,
    // mapLocationIndia, mapLocationKorea, mapLocationUS, mapLocationBrasile,
    // mapLocationAfrica, mapLocationEastAsia, mapLocationMexico, mapLocationAustralia.
    QList<platform::ImageView*> mapLocationViews() const;
    platform::ImageView* mapLocationView(MainPanelRules::Region region) const;

    bool isVPNConnected() const;

    // The connect road and the looks.
    void clickConnect();
    void installVpnConfiguration();
    void installingVpnFailed();
    void onConnectionStateChange(int state);
    void setConnected();
    void setConnecting();
    void setDisconnecting();
    void setDisconnected();
    // A run of an earlier start may still be up: the window says so, and the
    // button (Disconnect) stops it.
    void setEarlierRunOn();
    // The look of the engine's state now.
    void showEngineState();
    void refreshConnectButton();
    void adjustFontSizeToFitInTextField(QLabel* field);
    void showLoadingOverlay();
    void hideLoadingOverlay();
    void notificationLoadingStart();
    void notificationLoadingEnd();
    void notificationsSubscribe();
    void notificationsUnsubscribe();
    // Retry runs retryBlock; any other answer cancelBlock.
    void showErrorMessage(const QString& message, const QString& title,
                          std::function<void()> retryBlock,
                          std::function<void()> cancelBlock = std::function<void()>());
    void showErrorInternet(std::function<void()> retryBlock);

    // Locations, internet watch, clock and map.
    void initVPN();
    void checkConnection();
    void refreshLocation();
    void setRealLocationHidden(bool hidden);
    void refreshVirtualLocation();
    void resetVirtualLocation();
    // The clock starts at `fromSeconds`.
    void startTimer(quint64 fromSeconds = 0);
    void stopTimer();
    void timerUpdateSessionDuration();
    void startMapAnimation();
    void stopMapAnimation();
    void stopAllLocationLabels();
    void playLocationLabel();

    // Buttons and pop-ups.
    void clickClose();
    void clickInfo();
    void clickSettings();
    void closePopups();

protected:
    void viewDidLoad() override;
    void showEvent(QShowEvent* event) override;

private:
    // Runs `step` on the main queue, unless the panel is gone by then.
    void queue(std::function<void()> step);
    void setConnectButtonLook(const QString& titleKey, const QString& imageName);
    // The virtual labels once the country list has come: stored values while connected.
    void showVirtualLocationAfterList();
    void showStoredVirtualLocation();
    // The engine's state for the looks.
    int engineState() const;
    // The engine's state shows a run (connecting, connected, disconnecting, an earlier one).
    bool runIsShown() const;
    // Answers of the start (list, location) uncover only a panel without a
    // run; with one, the list stays covered.
    void hideLoadingOverlayWhenIdle();
    void recieveClusterSelectedNotification(const platform::Notification& notification);
    void recieveHideContextMenuNotification();

    std::unique_ptr<Ui::MainPanelVC> m_ui;
    bool m_notificationsSubscribed = false;
    bool m_isConnecting = false;
    bool m_connectionMonitoringActive = false;
    int m_locationGetTry = 0;
    MainPanelVCDelegate* m_delegate = nullptr;
    platform::Image m_mapImage;
    QTimer* m_sessionDurationTimer = nullptr;
    quint64 m_sessionDurationSeconds = 0;
    ZRVPNCountryPtr m_currentCountry;
    // Every configuration request and every stop click takes the next number;
    // an answer for an older number is dropped.
    quint64 m_configRequest = 0;
    QWidget* m_contextMenuView = nullptr;
    QWidget* m_clustersView = nullptr;
    QList<platform::NotificationCenter::Token> m_observers;
};
