#pragma once

#include "home/SettingsPanelVCDelegate.h"
#include "mainpanel/MainPanelVCDelegate.h"
#include "NotificationCenter.h"
#include "ViewController.h"

#include <QList>
#include <QPointer>

#include <memory>

namespace Ui {
class Home;
}
namespace platform {
class SheetHost;
}
class HomeMainPanelVC;
class HomeView;

// The content of the main window after the splash: the main panel or the
// settings panel in one place, the About and Update sheets over them, the
// country chosen in the list handed to the VPN engine, and what closing the
// window means.
class HomeVC : public ViewController, public MainPanelVCDelegate, public SettingsPanelVCDelegate {
    Q_OBJECT
public:
    explicit HomeVC(QWidget* parent = nullptr);
    ~HomeVC() override;

    HomeView* homeView() const;
    HomeMainPanelVC* mainPanelVC() const { return m_mainPanelVC; }
    QWidget* settingsVC() const { return m_settingsVC; }
    QWidget* aboutVC() const { return m_aboutVC; }
    QWidget* updateVC() const { return m_updateVC; }
    // Where the shown panel goes.
    QRect mainContainerFrame() const;
    platform::SheetHost* sheetHost() const { return m_sheetHost; }
    bool notificationsSubscribed() const { return m_notificationsSubscribed; }

    void showMain();
    void showSettings();
    void showAbout();
    void hideAbout();
    void showUpdate();
    void hideUpdate();

    void notificationSubscribe();
    void notificationsUnsubscribe();
    void notificationHideContext();
    void notificationLoadingStart();
    void notificationLoadingEnd();

    // MainPanelVCDelegate
    void clickMainPanelClose() override;
    void clickMainPanelMinimize() override;
    void clickMainPanelInfo() override;
    void clickMainPanelSettings() override;
    void clickMainPanelConnect() override {}
    // SettingsPanelVCDelegate
    void clickSettingsPanelClose() override;

protected:
    void viewDidLoad() override;

private:
    void setBackgroundImage();
    void onClusterSelectedNotification(const platform::Notification& notification);
    void onToggleAboutNotifications();
    void onToggleUpdateNotifications();
    // Takes `sheet` (made by its factory) as the sheet in `field`.
    void presentSheet(QWidget* sheet, QPointer<QWidget>* field);
    void dismissSheet(QPointer<QWidget>* field);

    std::unique_ptr<Ui::Home> m_ui;
    bool m_notificationsSubscribed = false;
    QRect m_mainContainerFrame;
    HomeMainPanelVC* m_mainPanelVC = nullptr;
    QWidget* m_settingsVC = nullptr;
    QPointer<QWidget> m_aboutVC;
    QPointer<QWidget> m_updateVC;
    platform::SheetHost* m_sheetHost = nullptr;
    QList<platform::NotificationCenter::Token> m_observers;
};
