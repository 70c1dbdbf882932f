/*
 * Runs the home screen, where two panels share one rectangle and swap by hiding one and raising
 * the other, while the About and Update sheets are presented over them through a single SheetHost.
 * Control arrives by two paths, delegate calls from the panels and notifications subscribed in
 * viewDidLoad, and both lead to the same show and hide methods. The two sheet fields double as the
 * open or closed state that the toggles read. A country chosen in the list is passed on to the VPN
 * engine here, provided the engine's state allows it.
 */
#include "HomeVC.h"

#include "ApplicationTerminator.h"
#include "AppStorageManager.h"
#include "home/AboutSheetFactory.h"
#include "home/HomeView.h"
#include "home/SettingsPanelFactory.h"
#include "home/UpdateSheetFactory.h"
#include "LocalString.h"
#include "Log.h"
#include "mainpanel/HomeMainPanelVC.h"
#include "mainpanel/MainPanelRules.h"
#include "NamedColor.h"
#include "SheetHost.h"
#include "Window.h"
#include "XibConfiguration.h"
#include "ZRVPNManager.h"

#include "ui_Home.h"

using platform::Log;
using platform::NotificationCenter;

HomeVC::HomeVC(QWidget* parent)
    : ViewController(parent)
    , m_ui(new Ui::Home) {
    m_ui->setupUi(this);
    XibConfiguration::applyAttributes(this);
    // Made here rather than in viewDidLoad: showMain and showSettings use it without a null check,
    // unlike the two panels.
    m_sheetHost = new platform::SheetHost(this);
    // The host only asks for a dismissal. Going through hideAbout or hideUpdate empties the
    // matching field as well, and a sheet that is in neither field is ignored.
    connect(m_sheetHost, &platform::SheetHost::dismissRequested, this, [this](QWidget* sheet) {
        if (sheet == m_aboutVC) {
            hideAbout();
        } else if (sheet == m_updateVC) {
            hideUpdate();
        }
    });
}

HomeVC::~HomeVC() {
    // The observer lambdas capture this, so they are taken out of the center before the object
    // goes.
    notificationsUnsubscribe();
}

HomeView* HomeVC::homeView() const {
    return m_ui->homeView;
}

QRect HomeVC::mainContainerFrame() const {
    return m_mainContainerFrame;
}

void HomeVC::viewDidLoad() {
    Log::plain(QStringLiteral("|HomeVC| viewDidLoad"));
    setBackgroundImage();
    platform::Window* window = hostWindow();
    // Without a host window the styling here and the centring below are skipped, but the panels
    // are still built and shown.
    if (window) {
        window->setStyleMask(platform::Window::Titled | platform::Window::Closable |
                             platform::Window::Miniaturizable);
        window->setTitle(LocalString::forKey(QStringLiteral("<app_name>")));
    }
    m_mainPanelVC = new HomeMainPanelVC(homeView());
    m_mainPanelVC->hide();
    m_mainPanelVC->setDelegate(this);
    m_settingsVC = SettingsPanelFactory::make(this, homeView());
    m_settingsVC->hide();
    // The placeholder only marks where the panels go.
    m_mainContainerFrame = m_ui->mainContainer->geometry();
    m_ui->mainContainer->hide();
    // Must come after the container's geometry is read: m_mainContainerFrame becomes the panel's
    // geometry, and before that it is a default QRect, zero wide and zero high.
    showMain();
    // Subscribed once both panels exist, so a "SHOW_SETTINGS" that arrives from now on has a panel
    // to show.
    notificationSubscribe();
    if (window) {
        window->center();
    }
    // Stored last, so the panel setup above still runs with the earlier value of this flag.
    AppStorageManager::sharedManager()->storeNotFirstRun(true);
}

void HomeVC::setBackgroundImage() {
    XibConfiguration::setBackgroundUIColor(
        homeView(), platform::NamedColor::named(QStringLiteral("Background")));
}

void HomeVC::showMain() {
    Log::plain(QStringLiteral("|HomeVC| showMain"));
    if (m_settingsVC) {
        m_settingsVC->hide();
    }
    if (m_mainPanelVC) {
        // The frame is set before the view is loaded, so loading already sees the size at which
        // the panel will be shown.
        m_mainPanelVC->setGeometry(m_mainContainerFrame);
        m_mainPanelVC->loadViewIfNeeded();
        m_mainPanelVC->show();
        m_mainPanelVC->raise();
    }
    // Raised after the panel, so that a sheet left open stays above it when the panels swap.
    m_sheetHost->raiseCover();
}

void HomeVC::showSettings() {
    if (m_mainPanelVC) {
        m_mainPanelVC->hide();
    }
    if (m_settingsVC) {
        m_settingsVC->setGeometry(m_mainContainerFrame);
        m_settingsVC->show();
        m_settingsVC->raise();
    }
    m_sheetHost->raiseCover();
}

void HomeVC::presentSheet(QWidget* sheet, QPointer<QWidget>* field) {
    // A null sheet leaves the field as it was, so whatever it tracks can still be dismissed.
    if (!sheet) {
        return;
    }
    *field = sheet;
    m_sheetHost->present(sheet);
}

void HomeVC::dismissSheet(QPointer<QWidget>* field) {
    if (!*field) {
        return;
    }
    // The field is emptied before the host is called: a hide request that comes back during
    // dismiss() then finds nothing and returns. It also makes hiding a closed sheet harmless,
    // which HomeView::closePopups relies on.
    QWidget* sheet = *field;
    *field = nullptr;
    m_sheetHost->dismiss(sheet);
}

void HomeVC::showAbout() {
    presentSheet(AboutSheetFactory::make(), &m_aboutVC);
}

void HomeVC::hideAbout() {
    dismissSheet(&m_aboutVC);
}

void HomeVC::showUpdate() {
    presentSheet(UpdateSheetFactory::make(), &m_updateVC);
}

void HomeVC::hideUpdate() {
    dismissSheet(&m_updateVC);
}

void HomeVC::notificationSubscribe() {
    // A second subscription would run each handler twice per post; for "NT_TOGGLE_ABOUT" the sheet
    // would open and close again at once.
    if (m_notificationsSubscribed) {
        Log::plain(QStringLiteral(
            "|HomeVC| notificationSubscribe Failed with error: 'Already subscribed'"));
        return;
    }
    Log::plain(QStringLiteral("|HomeVC| notificationSubscribe Success"));
    m_notificationsSubscribed = true;
    NotificationCenter* center = NotificationCenter::defaultCenter();
    m_observers << center->addObserver(
        QStringLiteral("NT_CLUSTERS_SELECT"), this,
        [this](const platform::Notification& n) { onClusterSelectedNotification(n); });
    m_observers << center->addObserver(QStringLiteral("SHOW_SETTINGS"), this,
                                       [this](const platform::Notification&) { showSettings(); });
    m_observers << center->addObserver(
        QStringLiteral("NT_TOGGLE_ABOUT"), this,
        [this](const platform::Notification&) { onToggleAboutNotifications(); });
    m_observers << center->addObserver(QStringLiteral("NT_HIDE_ABOUT"), this,
                                       [this](const platform::Notification&) { hideAbout(); });
    m_observers << center->addObserver(
        QStringLiteral("NT_TOGGLE_UPDATE"), this,
        [this](const platform::Notification&) { onToggleUpdateNotifications(); });
    m_observers << center->addObserver(QStringLiteral("NT_HIDE_UPDATE"), this,
                                       [this](const platform::Notification&) { hideUpdate(); });
}

void HomeVC::notificationsUnsubscribe() {
    // Tokens are the only handle for removal, so the list is cleared only after each one has been
    // given back.
    for (NotificationCenter::Token token : m_observers) {
        NotificationCenter::defaultCenter()->removeObserver(token);
    }
    m_observers.clear();
}

void HomeVC::onClusterSelectedNotification(const platform::Notification& notification) {
    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    // A run that is on keeps its country until its end.
    if (!MainPanelRules::choiceReplacesCountry(engine->currentStatus(),
                                               !engine->currentCountry().isNull())) {
        return;
    }
    // When "currentCountry" is missing from userInfo, value() yields a default-constructed
    // ZRVPNCountryPtr, and the engine receives that instead of keeping its former country.
    engine->setCurrentCountry(
        notification.userInfo.value(QStringLiteral("currentCountry")).value<ZRVPNCountryPtr>());
}

void HomeVC::onToggleAboutNotifications() {
    Log::plain(QStringLiteral("|HomeVC| NT_TOGGLE_ABOUT"));
    NotificationCenter::defaultCenter()->post(QStringLiteral("NT_HIDE_CONTEXT"));
    // The field decides the direction: the first post finds it null and shows the sheet, the next
    // finds it set and hides it. Because it is a QPointer, a sheet destroyed elsewhere also counts
    // as closed. The Update sheet has its own field and is not touched.
    if (!m_aboutVC) {
        showAbout();
    } else {
        hideAbout();
    }
}

void HomeVC::onToggleUpdateNotifications() {
    Log::plain(QStringLiteral("|HomeVC| NT_TOGGLE_UPDATE"));
    NotificationCenter::defaultCenter()->post(QStringLiteral("NT_HIDE_CONTEXT"));
    if (!m_updateVC) {
        showUpdate();
    } else {
        hideUpdate();
    }
}

void HomeVC::notificationHideContext() {
    Log::plain(QStringLiteral("|HomeVC| notification hide context"));
    NotificationCenter::defaultCenter()->post(QStringLiteral("NT_HIDE_CONTEXT"));
}

void HomeVC::notificationLoadingStart() {
    Log::plain(QStringLiteral("|HomeVC| notification loading start"));
    NotificationCenter::defaultCenter()->post(QStringLiteral("NOTIFICATION_LOADING_START"));
}

void HomeVC::notificationLoadingEnd() {
    Log::plain(QStringLiteral("|HomeVC| notification loading end"));
    NotificationCenter::defaultCenter()->post(QStringLiteral("NOTIFICATION_LOADING_END"));
}

void HomeVC::clickMainPanelClose() {
    // Closing ends the application only when the stored setting says so; otherwise it does the
    // same as minimizing.
    if (AppStorageManager::sharedManager()->appExitOnClose()) {
        ApplicationTerminator::requestTermination();
        return;
    }
    clickMainPanelMinimize();
}

void HomeVC::clickMainPanelMinimize() {
    // The local name window stays in scope in the else branch, where it is null, hence the
    // explicit this->window() for the top-level widget.
    if (platform::Window* window = hostWindow()) {
        window->miniaturize();
    } else if (QWidget* top = this->window()) {
        top->showMinimized();
    }
}

void HomeVC::clickMainPanelInfo() {
    Log::plain(QStringLiteral("|HomeVC| clickMainPanelInfo"));
}

void HomeVC::clickMainPanelSettings() {
    showSettings();
}

void HomeVC::clickSettingsPanelClose() {
    showMain();
}
