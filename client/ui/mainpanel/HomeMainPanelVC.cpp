/*
 * Turns engine states, button presses and service answers into what the main panel shows. States
 * arrive from VpnEngineLink, pass through onConnectionStateChange and end in one of five looks,
 * each of which changes the widgets in a step on the main queue. The connect button either fetches
 * a configuration and starts the engine with it or asks for a stop, and the outcome comes back as
 * a state. The location lookup, the country list and the internet watch run beside this, and their
 * callbacks check a QPointer because an answer can outlast the panel.
 */
#include "HomeMainPanelVC.h"

#include "Alert.h"
#include "Appearance.h"
#include "AppStorageManager.h"
#include "AutosizeFontTextFieldCell.h"
#include "ClustersViewFactory.h"
#include "ContextMenuFactory.h"
#include "FlagUtils.h"
#include "ImageButton.h"
#include "ImageView.h"
#include "LocalString.h"
#include "Log.h"
#include "MainPanelVCDelegate.h"
#include "MainQueue.h"
#include "NamedColor.h"
#include "OverlayView.h"
#include "ServiceLink.h"
#include "SystemLocale.h"
#include "VpnEngineLink.h"
#include "VpnStopNotice.h"
#include "Window.h"
#include "XibConfiguration.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include "ui_MainPanelVC.h"

#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using platform::Log;
using platform::LogLevel;
using platform::MainQueue;
using platform::NotificationCenter;
using Region = MainPanelRules::Region;

namespace {

const char* const kLoadingStart = "NOTIFICATION_LOADING_START";
const char* const kLoadingEnd = "NOTIFICATION_LOADING_END";

// The system's default log: no subsystem, no category.
const platform::LogHandle& defaultLog() {
    static const platform::LogHandle handle{QString(), QString()};
    return handle;
}

void setTextColor(QWidget* widget, const QString& colorName) {
    // The widget's own palette is copied and one role changed, so its other colours stay as they
    // were.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, platform::NamedColor::named(colorName));
    widget->setPalette(palette);
}

ZRVPNManager* engine() {
    return ZRVPNManager::sharedManager();
}

AppStorageManager* store() {
    return AppStorageManager::sharedManager();
}

} // namespace

HomeMainPanelVC::HomeMainPanelVC(QWidget* parent)
    : ViewController(parent)
    , m_ui(new Ui::MainPanelVC) {
    m_ui->setupUi(this);
    XibConfiguration::applyAttributes(this);

    for (QLabel* label : std::initializer_list<QLabel*>{
             m_ui->labelLocation, m_ui->labelVirtualLocation, m_ui->loadingOverlayLabel}) {
        setTextColor(label, QStringLiteral("Text"));
    }
    for (QLabel* label :
         std::initializer_list<QLabel*>{m_ui->labelLocationTitle, m_ui->labelVirtualLocationTitle,
                                        m_ui->labelIpAddress, m_ui->labelVirtualIpAddress}) {
        setTextColor(label, QStringLiteral("SecondaryText"));
    }
    setTextColor(m_ui->labelState, QStringLiteral("Accent"));

    m_ui->btnSettings->setIcon(platform::Image::named(QStringLiteral("icon_settings")).icon());
    m_ui->btnSettings->setAccessibleName(LocalString::forKey(QStringLiteral("Settings")));
    m_ui->btnSettings->setToolTip(m_ui->btnSettings->accessibleName());
    m_ui->btnInfo->setIcon(platform::Image::named(QStringLiteral("icon_more")).icon());
    m_ui->btnInfo->setAccessibleName(LocalString::forKey(QStringLiteral("main_menu")));
    m_ui->btnInfo->setToolTip(m_ui->btnInfo->accessibleName());
    // Stays disabled until refreshConnectButton finds a country, or a run of an earlier start that
    // can be stopped.
    m_ui->buttonConnect->setDisabled(true);

    connect(m_ui->buttonConnect, &QAbstractButton::clicked, this, &HomeMainPanelVC::clickConnect);
    connect(m_ui->btnInfo, &QToolButton::clicked, this, &HomeMainPanelVC::clickInfo);
    connect(m_ui->btnSettings, &QToolButton::clicked, this, &HomeMainPanelVC::clickSettings);

    m_clustersView = ClustersViewFactory::make(m_ui->clustersContainer);
    if (m_clustersView) {
        auto* layout = new QVBoxLayout(m_ui->clustersContainer);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_clustersView);
    }
    m_contextMenuView = ContextMenuFactory::make(this);
    if (m_contextMenuView) {
        m_contextMenuView->hide();
    }
    // Without a menu the info button would have nothing to open, so it is not shown either.
    m_ui->btnInfo->setVisible(m_contextMenuView != nullptr);
}

HomeMainPanelVC::~HomeMainPanelVC() {
    logger().write(LogLevel::Default, QStringLiteral("-[HomeMainPanelVC dealloc]"));
    // The observers capture a plain this, so their tokens are given back before the panel's
    // members go.
    notificationsUnsubscribe();
    m_connectionMonitoringActive = false;
}

const platform::LogHandle& HomeMainPanelVC::logger() {
    static const platform::LogHandle handle(QStringLiteral("vaz.urozereder.udu.vav.main"),
                                            QStringLiteral("GUI"));
    return handle;
}

// ---- Outlets

QLabel* HomeMainPanelVC::labelLocation() const {
    return m_ui->labelLocation;
}
QLabel* HomeMainPanelVC::labelIpAddress() const {
    return m_ui->labelIpAddress;
}
platform::ImageView* HomeMainPanelVC::locationFlag() const {
    return m_ui->locationFlag;
}
QLabel* HomeMainPanelVC::labelVirtualLocation() const {
    return m_ui->labelVirtualLocation;
}
QLabel* HomeMainPanelVC::labelVirtualIpAddress() const {
    return m_ui->labelVirtualIpAddress;
}
platform::ImageView* HomeMainPanelVC::virtualLocationFlag() const {
    return m_ui->virtualLocationFlag;
}
ImageButton* HomeMainPanelVC::buttonConnect() const {
    return m_ui->buttonConnect;
}
QLabel* HomeMainPanelVC::labelState() const {
    return m_ui->labelState;
}
QWidget* HomeMainPanelVC::loadingOverlay() const {
    return m_ui->loadingOverlay;
}
QLabel* HomeMainPanelVC::loadingOverlayLabel() const {
    return m_ui->loadingOverlayLabel;
}
platform::ImageView* HomeMainPanelVC::mapImageView() const {
    return m_ui->mapImageView;
}
platform::ImageView* HomeMainPanelVC::mapImageAnimated() const {
    return m_ui->mapImageAnimated;
}
QWidget* HomeMainPanelVC::clustersContainer() const {
    return m_ui->clustersContainer;
}
QToolButton* HomeMainPanelVC::btnInfo() const {
    return m_ui->btnInfo;
}
QToolButton* HomeMainPanelVC::btnSettings() const {
    return m_ui->btnSettings;
}

// Has to hold each view that mapLocationView can return: stopAllLocationLabels walks this list,
// and a label left out of it would stay on the map after a disconnect.
QList<platform::ImageView*> HomeMainPanelVC::mapLocationViews() const {
    return {m_ui->mapLocationEu,       m_ui->mapLocationUkraine,  m_ui->mapLocationIndia,
            m_ui->mapLocationKorea,    m_ui->mapLocationUS,       m_ui->mapLocationBrasile,
            m_ui->mapLocationAfrica,   m_ui->mapLocationEastAsia, m_ui->mapLocationMexico,
            m_ui->mapLocationAustralia};
}

platform::ImageView* HomeMainPanelVC::mapLocationView(Region region) const {
    switch (region) {
    case Region::None:
        // playLocationLabel takes a null view to mean that the map has no label for this country.
        return nullptr;
    case Region::Eu:
        return m_ui->mapLocationEu;
    case Region::Ukraine:
        return m_ui->mapLocationUkraine;
    case Region::India:
        return m_ui->mapLocationIndia;
    case Region::Korea:
        return m_ui->mapLocationKorea;
    case Region::US:
        return m_ui->mapLocationUS;
    case Region::Brasil:
        return m_ui->mapLocationBrasile;
    case Region::Africa:
        return m_ui->mapLocationAfrica;
    case Region::EastAsia:
        return m_ui->mapLocationEastAsia;
    case Region::Mexico:
        return m_ui->mapLocationMexico;
    case Region::Australia:
        return m_ui->mapLocationAustralia;
    }
    return nullptr;
}

// ---- Start-up

void HomeMainPanelVC::viewDidLoad() {
    Log::plain(QStringLiteral("|HomeMainPanelVC| viewDidLoad"));
    // What refreshLocation stored in an earlier run fills the labels until its new answer comes; a
    // null string leaves the text of the form in place.
    const QString storedCountry = store()->getCountry();
    if (!storedCountry.isNull()) {
        m_ui->labelLocation->setText(storedCountry);
    }
    const QString storedIp = store()->getRealIp();
    if (!storedIp.isNull()) {
        m_ui->labelIpAddress->setText(storedIp);
    }
    // A window that comes while a run is on (after a restart, say) shows that run.
    showEngineState();
    // showEngineState has only queued its widget steps, so a map animation it asked for finds this
    // image when its step runs.
    m_mapImage = platform::Image::named(QStringLiteral("connecting"));
    m_ui->mapImageAnimated->setImage(m_mapImage);
    stopAllLocationLabels();
    refreshConnectButton();
    notificationsSubscribe();
    // The engine's reports, on the main thread; none reaches a panel that is gone.
    connect(VpnEngineLink::shared(), &VpnEngineLink::stateChanged, this, [this](int state) {
        Log::plain(QStringLiteral("VPN State: %1").arg(state));
        onConnectionStateChange(state);
    });
    refreshLocation();
    // Must be set for the watch to go on: checkConnection looks at it after its delay and again
    // after each answer, and ends when it is false.
    m_connectionMonitoringActive = true;
    checkConnection();
    // Holds only until the refresh queued above runs and decides by the engine's country.
    m_ui->buttonConnect->setEnabled(false);
    if (platform::Window* window = hostWindow()) {
        window->setBackgroundColor(platform::NamedColor::named(QStringLiteral("Background")));
    }
    initVPN();
}

void HomeMainPanelVC::showEvent(QShowEvent* event) {
    ViewController::showEvent(event);
    // A spontaneous show event comes from the window system, for example when a minimised window
    // is restored, and does not mean that the panel was put back.
    if (event->spontaneous()) {
        return;
    }
    // Each time the panel is put back (after the settings, say).
    Log::plain(QStringLiteral("|HomeMainPanelVC| viewWillAppear"));
    XibConfiguration::setBackgroundUIColor(
        this, platform::NamedColor::named(QStringLiteral("Background")));
}

// Steps may capture a plain this, because the pointer is checked when the step runs and a step of
// a destroyed panel is dropped. A step queued from inside another step does not run within it:
// code that follows the call cannot count on its effect yet.
void HomeMainPanelVC::queue(std::function<void()> step) {
    QPointer<HomeMainPanelVC> self(this);
    MainQueue::async([self, step = std::move(step)] {
        if (self) {
            step();
        }
    });
}

bool HomeMainPanelVC::isVPNConnected() const {
    // Reads the stored status, not the engine's. The two can differ: after a restart the store may
    // still say connected while the engine does not know the run, and engineState then gives
    // disconnected.
    return store()->getVPNStatus() == ZRVPNStatusConnected;
}

// ---- Notifications

void HomeMainPanelVC::notificationsSubscribe() {
    defaultLog().write(LogLevel::Default,
                       QStringLiteral("-[HomeMainPanelVC notificationsSubscribe]"));
    // A second subscription would make each notification run its handler twice.
    if (m_notificationsSubscribed) {
        return;
    }
    m_notificationsSubscribed = true;
    NotificationCenter* center = NotificationCenter::defaultCenter();
    m_observers << center->addObserver(
        QStringLiteral("NT_CLUSTERS_SELECT"), this,
        [this](const platform::Notification& n) { recieveClusterSelectedNotification(n); });
    m_observers << center->addObserver(
        QStringLiteral("NT_HIDE_CONTEXT"), this,
        [this](const platform::Notification&) { recieveHideContextMenuNotification(); });
    m_observers << center->addObserver(
        QStringLiteral("NT_REFRESH_CONNECT"), this,
        [this](const platform::Notification&) { refreshConnectButton(); });
}

void HomeMainPanelVC::notificationsUnsubscribe() {
    for (NotificationCenter::Token token : m_observers) {
        NotificationCenter::defaultCenter()->removeObserver(token);
    }
    m_observers.clear();
}

void HomeMainPanelVC::recieveClusterSelectedNotification(
    const platform::Notification& notification) {
    const ZRVPNCountryPtr country =
        notification.userInfo.value(QStringLiteral("currentCountry")).value<ZRVPNCountryPtr>();
    // The rule weighs the engine's status and whether it has a country already. When it says no,
    // the engine keeps its country and only m_currentCountry follows the list.
    if (MainPanelRules::choiceReplacesCountry(engine()->currentStatus(),
                                              !engine()->currentCountry().isNull())) {
        engine()->setCurrentCountry(country);
    }
    m_currentCountry = country;
    queue([this] { refreshConnectButton(); });
}

void HomeMainPanelVC::recieveHideContextMenuNotification() {
    logger().write(LogLevel::Debug,
                   QStringLiteral("-[HomeMainPanelVC recieveHideContextMenuNotification:]"));
    queue([this] {
        if (m_contextMenuView) {
            m_contextMenuView->hide();
        }
    });
}

void HomeMainPanelVC::notificationLoadingStart() {
    NotificationCenter::defaultCenter()->post(QLatin1String(kLoadingStart));
}

// The end of loading has an echo: DefaultCountryList, for one, answers it by posting its choice
// again, which comes back through recieveClusterSelectedNotification and may become the engine's
// country.
void HomeMainPanelVC::notificationLoadingEnd() {
    NotificationCenter::defaultCenter()->post(QLatin1String(kLoadingEnd));
}

// ---- Connect road

void HomeMainPanelVC::clickConnect() {
    Log::plain(QStringLiteral("|HomeMainPanelVC| clickConnect"));
    if (m_contextMenuView) {
        m_contextMenuView->hide();
    }
    // The stop runs off the main thread: until it has ended, a press starts nothing.
    if (store()->getVPNStatus() == ZRVPNStatusDisconnecting) {
        Log::plain(QStringLiteral("|HomeMainPanelVC| clickConnect: still disconnecting"));
        return;
    }
    // A run of an earlier start that may be up is stopped first, whatever the button says.
    if (!isVPNConnected() && !m_isConnecting && !engine()->earlierRunMayBeAlive()) {
        // A start needs all three conditions. While a configuration is being fetched the stored
        // status is not yet connected, but m_isConnecting is true, so a press on the button, now
        // titled Cancel, goes on to the stop below.
        installVpnConfiguration();
        return;
    }
    m_isConnecting = false;
    // A configuration answer still on its way belongs to the road now left.
    ++m_configRequest;
    // The outcome comes back as states: a stop that fails shows the run again.
    engine()->stopVPNConnection();
}

void HomeMainPanelVC::installVpnConfiguration() {
    // The waiting look comes first, as the fetch takes time. Each way out that starts nothing has
    // to replace it: with no country the disconnected look is queued right behind it.
    setConnecting();
    const ZRVPNCountryPtr country = engine()->currentCountry();
    if (!country) {
        Log::plain(QStringLiteral("|HomeMainPanelVC| installVpnConfiguration: no country"));
        setDisconnected();
        return;
    }
    // Each fetch takes its own number. If request 4 is under way and the user cancels, the counter
    // moves to 5, and the answer that still carries 4 is dropped instead of starting a connection
    // nobody waits for.
    const quint64 request = ++m_configRequest;
    QPointer<HomeMainPanelVC> self(this);
    engine()->getCountryVPNConfig(
        country->countryId(),
        [self, request](const QString& config, const QString&, const platform::Error& error) {
            // The pointer is tested first, since the counter can be read only from a panel that
            // still exists.
            if (!self || request != self->m_configRequest) {
                Log::plain(QStringLiteral("|HomeMainPanelVC| configuration answer dropped"));
                return;
            }
            if (!error.isNull()) {
                // The connecting look stays up behind the alert until the user picks Retry or
                // Cancel.
                self->installingVpnFailed();
                return;
            }
            // The country is read again because the engine may have lost it while the answer was
            // on its way; without one nothing is started.
            const ZRVPNCountryPtr current = engine()->currentCountry();
            if (!current) {
                self->setDisconnected();
                return;
            }
            current->setOvpn(config);
            engine()->startVPNConnectionWithConfigContent(current->ovpn(), current->countryName());
        });
}

void HomeMainPanelVC::installingVpnFailed() {
    QPointer<HomeMainPanelVC> self(this);
    showErrorMessage(
        LocalString::forKey(QStringLiteral("installing_vpn_configuration_failed")),
        QStringLiteral("Error"),
        [self] {
            Log::plain(QStringLiteral("Retry"));
            if (self) {
                // A retry goes through the whole road again, with a new request number and the
                // country the engine has by then.
                self->installVpnConfiguration();
            }
        },
        [self] {
            // Nothing was started: the panel shows the engine's state again.
            if (self) {
                // Moves the number on, as a stop does, so that an answer still to come is dropped.
                ++self->m_configRequest;
                self->showEngineState();
            }
        });
}

int HomeMainPanelVC::engineState() const {
    // A state only stored, which this process's engine has not taken on,
    // shows as disconnected (its labels come from the store once the list has come).
    return engine()->knowsStatus() ? engine()->currentStatus() : int(ZRVPNStatusDisconnected);
}

void HomeMainPanelVC::showEngineState() {
    onConnectionStateChange(engineState());
    // The country list stays covered while a run is on, as after a connect.
    if (runIsShown()) {
        // The connected and earlier-run looks do not announce loading themselves, and at start-up
        // no connecting look has come before them to do it.
        queue([this] { notificationLoadingStart(); });
    }
}

bool HomeMainPanelVC::runIsShown() const {
    // Every look except the disconnected one counts as a run, so connecting, disconnecting and a
    // run of an earlier start also keep the country list covered.
    return MainPanelRules::lookForState(engineState(), engine()->earlierRunMayBeAlive()) !=
           MainPanelRules::Look::Disconnected;
}

void HomeMainPanelVC::hideLoadingOverlayWhenIdle() {
    // The location lookup and the country list both end here, in whichever order their answers
    // come.
    if (!runIsShown()) {
        hideLoadingOverlay();
        return;
    }
    // An answer that comes while a run is on leaves its look, and the list
    // (which uncovers itself when it loads) is covered again.
    queue([this] { notificationLoadingStart(); });
}

void HomeMainPanelVC::onConnectionStateChange(int state) {
    // The state alone does not settle the look; a possible run of an earlier start is weighed as
    // well. With no default case the compiler can warn when a look is added but not handled here.
    switch (MainPanelRules::lookForState(state, engine()->earlierRunMayBeAlive())) {
    case MainPanelRules::Look::Connected:
        setConnected();
        break;
    case MainPanelRules::Look::Connecting:
        setConnecting();
        break;
    case MainPanelRules::Look::Disconnecting:
        setDisconnecting();
        break;
    case MainPanelRules::Look::Disconnected:
        setDisconnected();
        break;
    case MainPanelRules::Look::EarlierRunOn:
        setEarlierRunOn();
        break;
    }
}

void HomeMainPanelVC::setConnectButtonLook(const QString& titleKey, const QString& imageName) {
    m_ui->buttonConnect->setText(LocalString::forKey(titleKey));
    // A null name keeps the picture the button has, which setDisconnecting uses to change only the
    // title.
    if (!imageName.isNull()) {
        m_ui->buttonConnect->setImageName(imageName);
    }
}

void HomeMainPanelVC::setConnected() {
    Log::plain(QStringLiteral("|HomeMainPanelVC| setConnected"));
    if (const ZRVPNCountryPtr country = engine()->currentCountry()) {
        Log::plain(QStringLiteral("Connected to %1, %2")
                       .arg(country->countryName(), country->continent()));
    }
    queue([this] {
        m_isConnecting = false;
        setConnectButtonLook(QStringLiteral("Disconnect"), QStringLiteral("button_normal3"));
        // The run's own time: a run that a failed stop leaves goes on from it.
        const quint64 seconds = quint64(engine()->connectedSeconds());
        // The text is set at once because the clock first ticks a second later: a run 65 seconds
        // old shows 65 now and 66 at the first tick.
        m_ui->labelState->setText(MainPanelRules::connectedTimeText(
            LocalString::forKey(QStringLiteral("ConnectedTime")), seconds));
        // Also stores the server's address, name and country code, which showStoredVirtualLocation
        // reads after a restart.
        refreshVirtualLocation();
        // The virtual location is shown, not the waiting text over it; the
        // loading stays announced (the country list stays covered) until the
        // disconnected look.
        m_ui->loadingOverlay->hide();
        stopMapAnimation();
        refreshConnectButton();
        // Starts from the same number that was just shown, so the first tick continues it without
        // a jump.
        startTimer(seconds);
        playLocationLabel();
    });
}

void HomeMainPanelVC::setEarlierRunOn() {
    Log::plain(QStringLiteral("|HomeMainPanelVC| setEarlierRunOn"));
    queue([this] {
        m_isConnecting = false;
        setConnectButtonLook(QStringLiteral("Disconnect"), QStringLiteral("button_normal3"));
        m_ui->labelState->setText(LocalString::forKey(QStringLiteral("vpn_earlier_start_on")));
        m_ui->loadingOverlayLabel->clear();
        // What the earlier start connected to, as it stored it.
        showStoredVirtualLocation();
        m_ui->loadingOverlay->hide();
        stopMapAnimation();
        refreshConnectButton();
        // This look shows a fixed text in the state line, and a clock left running would write
        // over it.
        stopTimer();
        stopAllLocationLabels();
    });
}

void HomeMainPanelVC::setConnecting() {
    Log::plain(QStringLiteral("|HomeMainPanelVC| setConnecting"));
    const ZRVPNCountryPtr country = engine()->currentCountry();
    // The name is taken now and carried into the step, so the waiting text names the country of
    // this call even if the engine's country changes before the step runs.
    const QString countryName = country ? country->countryName() : QString();
    queue([this, countryName] {
        // From here on clickConnect treats a press as a cancel; the connected, earlier-run and
        // disconnected looks clear the flag again.
        m_isConnecting = true;
        setConnectButtonLook(QStringLiteral("Cancel"), QStringLiteral("button_normal3"));
        m_ui->labelState->setText(LocalString::forKey(QString()));
        m_ui->loadingOverlayLabel->setText(
            LocalString::forKey(QStringLiteral("ConnectingToTheSecureServerIn")).arg(countryName));
        // Has to follow setText, because the size is worked out from the text the label holds.
        adjustFontSizeToFitInTextField(m_ui->loadingOverlayLabel);
        showLoadingOverlay();
        startMapAnimation();
        refreshConnectButton();
        stopAllLocationLabels();
    });
}

void HomeMainPanelVC::setDisconnecting() {
    Log::plain(QStringLiteral("|HomeMainPanelVC| setDisconnecting"));
    queue([this] {
        setConnectButtonLook(QStringLiteral("Cancel"), QString());
        const QString text = LocalString::forKey(QStringLiteral("Disconnecting"));
        m_ui->labelState->setText(text);
        m_ui->loadingOverlayLabel->setText(text);
        // Only queues the overlay, so it appears after the rest of this step has run.
        showLoadingOverlay();
        refreshConnectButton();
        // A stop takes a moment: the clock no longer runs over the state line.
        stopTimer();
        stopAllLocationLabels();
    });
}

void HomeMainPanelVC::setDisconnected() {
    Log::plain(QStringLiteral("|HomeMainPanelVC| setDisconnected"));
    queue([this] {
        m_isConnecting = false;
        setConnectButtonLook(QStringLiteral("Connect"), QStringLiteral("button_normal"));
        m_ui->labelState->clear();
        m_ui->loadingOverlayLabel->clear();
        resetVirtualLocation();
        // Also posts the loading end, which frees the country list and makes it announce its
        // choice again.
        hideLoadingOverlay();
        stopMapAnimation();
        refreshConnectButton();
        stopTimer();
        stopAllLocationLabels();
    });
}

void HomeMainPanelVC::refreshConnectButton() {
    // A run of an earlier start needs no country to be stopped.
    queue([this] {
        // Both questions are asked when the step runs, not when the refresh was requested, so
        // several refreshes in a row all settle on the engine's latest state.
        m_ui->buttonConnect->setEnabled(!engine()->currentCountry().isNull() ||
                                        engine()->earlierRunMayBeAlive());
    });
}

void HomeMainPanelVC::adjustFontSizeToFitInTextField(QLabel* field) {
    // The interface font, as the field shows it.
    QFont font = field->font();
    font.setFamily(platform::Appearance::fontFamily());
    font.setWeight(QFont::Normal);
    // The fit is made against the label's present size. A result of zero or less leaves its font
    // untouched.
    const int points = MainPanelRules::fittedPointSize(field->text(), field->size(), font);
    if (points > 0) {
        font.setPointSize(points);
        field->setFont(font);
    }
}

void HomeMainPanelVC::showLoadingOverlay() {
    Log::plain(QStringLiteral("|HomeMainPanelVC| showLoadingOverlay"));
    queue([this] {
        m_ui->loadingOverlay->show();
        // Raised above its sibling widgets, or it would not cover the ones stacked over it.
        m_ui->loadingOverlay->raise();
        notificationLoadingStart();
    });
}

void HomeMainPanelVC::hideLoadingOverlay() {
    Log::plain(QStringLiteral("|HomeMainPanelVC| hideLoadingOverlay"));
    queue([this] {
        m_ui->loadingOverlay->hide();
        notificationLoadingEnd();
    });
}

void HomeMainPanelVC::showErrorMessage(const QString& message, const QString& title,
                                       std::function<void()> retryBlock,
                                       std::function<void()> cancelBlock) {
    QPointer<HomeMainPanelVC> self(this);
    MainQueue::async([self, message, title, retryBlock, cancelBlock] {
        // The alert appears even if the panel has gone by now, just without a parent window; the
        // blocks check the panel for themselves.
        auto* alert = new platform::Alert(self ? self->window() : nullptr);
        alert->setMessageText(title);
        alert->setInformativeText(message);
        // Retry has to be added first: the reply is compared with FirstButtonResponse, and any
        // other reply counts as Cancel.
        alert->addButton(QStringLiteral("Retry"));
        alert->addButton(QStringLiteral("Cancel"));
        alert->beginModal([retryBlock, cancelBlock](int response) {
            Log::plain(QStringLiteral("Alert: %1").arg(response));
            if (response == platform::Alert::FirstButtonResponse) {
                if (retryBlock) {
                    retryBlock();
                }
            } else if (cancelBlock) {
                cancelBlock();
            }
        });
    });
}

void HomeMainPanelVC::showErrorInternet(std::function<void()> retryBlock) {
    showErrorMessage(QStringLiteral("It seems that your connection to our server is lost. Please "
                                    "fix connection and try again."),
                     QStringLiteral("Connection Error"), std::move(retryBlock));
}

// ---- Country list at start

void HomeMainPanelVC::initVPN() {
    Log::plain(QStringLiteral("|VpnVC| initVPN"));
    QPointer<HomeMainPanelVC> self(this);
    // The countries themselves are not used here, only whether they came. On an error this road
    // leaves the overlay alone and offers a retry; Cancel then does nothing, as no cancel block is
    // given.
    engine()->getCountries([self](const ZRVPNCountryList&, const platform::Error& error) {
        if (!self) {
            return;
        }
        if (!error.isNull()) {
            self->showErrorMessage(
                LocalString::forKey(QStringLiteral("vpn_setup_failed_check_internet")),
                QStringLiteral("Error"), [self] {
                    Log::plain(QStringLiteral("|HomeMainPanelVC| Retry initVPN"));
                    if (self) {
                        self->initVPN();
                    }
                });
            return;
        }
        self->hideLoadingOverlayWhenIdle();
        // Queued: an answer quicker than the start's own disconnected look (a
        // cached list) must not have its labels reset by that look's later step.
        self->queue([self] { self->showVirtualLocationAfterList(); });
    });
}

void HomeMainPanelVC::showStoredVirtualLocation() {
    // refreshVirtualLocation stores these three values with each connected look that has a
    // country.
    const QString ip = store()->getVirtualIP();
    const QString name = store()->getVirtualCountry();
    m_ui->labelVirtualIpAddress->setText(ip.isNull() ? QString() : ip);
    m_ui->labelVirtualLocation->setText(name.isNull() ? QString() : name);
    m_ui->virtualLocationFlag->setImage(
        FlagUtils::defaultInstance()->getFlagForCountryCode(store()->getVirtualCountryCode()));
}

void HomeMainPanelVC::showVirtualLocationAfterList() {
    // The stored status decides, so a run that this process's engine does not know still shows the
    // server it was connected to.
    if (isVPNConnected()) {
        showStoredVirtualLocation();
    } else {
        m_ui->labelVirtualIpAddress->setText(QStringLiteral("- - -"));
        m_ui->labelVirtualLocation->setText(QStringLiteral("- - -"));
        m_ui->virtualLocationFlag->setImage(
            FlagUtils::defaultInstance()->getFlagForCountryCode(QStringLiteral("Unknown")));
    }
}

// ---- Internet watch

void HomeMainPanelVC::checkConnection() {
    QPointer<HomeMainPanelVC> self(this);
    // The watch is a chain and not a repeating timer: wait, check, update the labels, then call
    // itself again. The next wait begins only after the answer, so however slow a check is, the
    // chain never has two under way.
    MainQueue::after(InternetCheckIntervalMs, [self] {
        if (!self || !self->m_connectionMonitoringActive) {
            return;
        }
        ServiceLink::checkIsInternetAvailable([self](const QString& errorText) {
            if (!self || !self->m_connectionMonitoringActive) {
                return;
            }
            const bool online = errorText.isNull();
            // A hidden location label is the mark that the last check found no internet, so this
            // branch runs on the way back online. With checks offline, offline, online, online it
            // refreshes once, at the third. The test must stay ahead of setRealLocationHidden,
            // which wipes the mark. A connected or connecting panel is left alone.
            if (online && self->m_ui->labelLocation->isHidden() && !self->isVPNConnected() &&
                !self->m_isConnecting) {
                self->refreshLocation();
                engine()->getCountries([](const ZRVPNCountryList&, const platform::Error& error) {
                    if (!error.isNull()) {
                        Log::plain(
                            QStringLiteral("|HomeMainPanelVC| checkConnection: refresh countries "
                                           "failed: %1")
                                .arg(error.debugDescription()));
                    }
                });
            }
            self->setRealLocationHidden(!online);
            self->checkConnection();
        });
    });
}

void HomeMainPanelVC::setRealLocationHidden(bool hidden) {
    m_ui->labelLocation->setHidden(hidden);
    m_ui->labelIpAddress->setHidden(hidden);
    m_ui->locationFlag->setHidden(hidden);
}

// ---- Real location

void HomeMainPanelVC::refreshLocation() {
    QPointer<HomeMainPanelVC> self(this);
    ServiceLink::checkMyLocation([self](const QString& ip, const QString& countryCode,
                                        const QString&, const QString& errorText) {
        if (errorText.isNull()) {
            platform::Image flag;
            // Flag pictures go by lower-case code, so DE looks for the image named de. A code that
            // fails the test and a code without a picture both end with the unknown flag.
            if (MainPanelRules::isFlagCode(countryCode)) {
                flag = platform::Image::named(countryCode.toLower());
            }
            if (flag.isNull()) {
                Log::plain(
                    QStringLiteral("|HomeMainPanelVC| NO IMAGE FOR COUNTRY: %1").arg(countryCode));
                flag = platform::Image::named(QStringLiteral("flag_unknown"));
            }
            const QString name = MainPanelRules::countryDisplayName(
                countryCode, platform::SystemLocale::currentLocaleName());
            if (self) {
                // Name, flag and address travel into the step together, so the three widgets
                // always change as one.
                self->queue([self, name, flag, ip] {
                    self->m_ui->labelLocation->setText(name);
                    self->m_ui->locationFlag->setImage(flag);
                    self->m_ui->labelIpAddress->setText(ip);
                });
            }
            // Stored even when the panel has gone, for the labels that viewDidLoad fills at the
            // next start.
            store()->storeRealIp(ip);
            store()->storeCountry(countryCode);
        } else if (errorText == ServiceLink::AlreadyCalled && self) {
            // Another lookup is under way, so this one tries again later, a limited number of
            // times. If the limit were 3, three retries would follow and the fourth such answer
            // would set the count back to 0 and give up.
            if (self->m_locationGetTry >= LocationRetryLimit) {
                self->m_locationGetTry = 0;
            } else {
                ++self->m_locationGetTry;
                MainQueue::after(LocationRetryDelayMs, [self] {
                    if (self) {
                        self->refreshLocation();
                    }
                });
            }
        }
        if (self) {
            // Reached on failure as well as success, so a failed lookup does not leave the waiting
            // overlay up.
            self->hideLoadingOverlayWhenIdle();
        }
    });
}

// ---- Virtual location

void HomeMainPanelVC::refreshVirtualLocation() {
    const ZRVPNCountryPtr country = engine()->currentCountry();
    if (!country) {
        // Without a country the labels and the stored values both stay as they are.
        return;
    }
    if (!country->serverAddress().isEmpty()) {
        m_ui->labelVirtualIpAddress->setText(country->serverAddress());
    }
    if (!country->countryName().isEmpty()) {
        m_ui->labelVirtualLocation->setText(country->countryName());
    }
    m_ui->virtualLocationFlag->setImage(
        FlagUtils::defaultInstance()->getFlagForCountryCode(country->countryIso()));
    // Kept for a start-up while connected, which shows them before the engine knows its country.
    store()->storeVirtualIP(country->serverAddress());
    store()->storeVirtualCountry(country->countryName());
    store()->storeVirtualCountryCode(country->countryIso());
}

void HomeMainPanelVC::resetVirtualLocation() {
    // setDisconnected calls this from a step of its own, so the dashes appear in a later step than
    // the rest of that look.
    queue([this] {
        m_ui->labelVirtualLocation->setText(QStringLiteral("---"));
        m_ui->labelVirtualIpAddress->setText(QStringLiteral("---"));
        m_ui->virtualLocationFlag->setImage(platform::Image());
    });
}

// ---- Connected-time clock

void HomeMainPanelVC::startTimer(quint64 fromSeconds) {
    // Two connected looks in a row would otherwise leave two timers, each adding a second per
    // second. It has to come before the count is set, because stopTimer sets the count to 0.
    stopTimer();
    m_sessionDurationSeconds = fromSeconds;
    m_sessionDurationTimer = new QTimer(this);
    m_sessionDurationTimer->setInterval(1000);
    connect(m_sessionDurationTimer, &QTimer::timeout, this,
            &HomeMainPanelVC::timerUpdateSessionDuration);
    m_sessionDurationTimer->start();
}

void HomeMainPanelVC::stopTimer() {
    if (m_sessionDurationTimer) {
        m_sessionDurationTimer->stop();
        // deleteLater waits for the event loop, so the timer may be stopped even while one of its
        // own signals is being handled. The pointer is cleared below at once, so a second stop
        // finds nothing to do.
        m_sessionDurationTimer->deleteLater();
    }
    m_sessionDurationTimer = nullptr;
    m_sessionDurationSeconds = 0;
}

void HomeMainPanelVC::timerUpdateSessionDuration() {
    // Counts ticks and does not read a clock, so late ticks can leave it a little behind. The next
    // connected look sets it again from the engine's connectedSeconds.
    ++m_sessionDurationSeconds;
    const quint64 seconds = m_sessionDurationSeconds;
    queue([this, seconds] {
        m_ui->labelState->setText(MainPanelRules::connectedTimeText(
            LocalString::forKey(QStringLiteral("ConnectedTime")), seconds));
    });
}

// ---- Map

void HomeMainPanelVC::startMapAnimation() {
    queue([this] {
        m_ui->mapImageView->hide();
        m_ui->mapImageAnimated->show();
        m_ui->mapImageAnimated->setAnimates(true);
        // stopMapAnimation leaves this view without a picture, so it has to be given one again
        // before each animation.
        m_ui->mapImageAnimated->setImage(m_mapImage);
    });
}

void HomeMainPanelVC::stopMapAnimation() {
    queue([this] {
        m_ui->mapImageView->show();
        m_ui->mapImageAnimated->hide();
        m_ui->mapImageAnimated->setAnimates(false);
        // The picture is loaded again into m_mapImage for the next start, while the hidden view
        // itself is emptied.
        m_mapImage = platform::Image::named(QStringLiteral("connecting"));
        m_ui->mapImageAnimated->setImage(platform::Image());
    });
}

void HomeMainPanelVC::stopAllLocationLabels() {
    // Acts at once and queues nothing, so it must be called on the main thread; the looks call it
    // from inside their queued steps.
    for (platform::ImageView* view : mapLocationViews()) {
        view->hide();
        view->setAnimates(false);
    }
}

void HomeMainPanelVC::playLocationLabel() {
    // Clears the label of an earlier country first, so that at most one shows on the map.
    stopAllLocationLabels();
    const ZRVPNCountryPtr country = engine()->currentCountry();
    const QString name = country ? country->countryName() : QString();
    const QString continent = country ? country->continent() : QString();
    Log::plain(QStringLiteral("|HomeMainPanelVC| playLocationLabel: %1, %2").arg(name, continent));
    if (!country) {
        return;
    }
    // Continent and country code together pick the region. A region of None gives a null view, and
    // the map then shows no label.
    if (platform::ImageView* view = mapLocationView(
            MainPanelRules::regionForCountry(country->continent(), country->countryIso()))) {
        view->show();
        view->setAnimates(true);
    }
}

// ---- Buttons and pop-ups

void HomeMainPanelVC::clickClose() {
    if (m_delegate) {
        m_delegate->clickMainPanelClose();
    }
}

void HomeMainPanelVC::clickInfo() {
    if (m_delegate) {
        m_delegate->clickMainPanelInfo();
    }
    if (m_contextMenuView) {
        // isHidden asks whether the menu itself was hidden, whatever its parents' state, so each
        // press turns it over: hidden becomes shown, shown becomes hidden.
        m_contextMenuView->setVisible(m_contextMenuView->isHidden());
        m_contextMenuView->raise();
    }
}

void HomeMainPanelVC::clickSettings() {
    // Goes first, so that the hide requests are out before the delegate moves on to the settings.
    closePopups();
    if (m_delegate) {
        m_delegate->clickMainPanelSettings();
    }
}

void HomeMainPanelVC::closePopups() {
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->post(QStringLiteral("NT_HIDE_ABOUT"));
    // Comes back to this panel's own observer, which hides the menu in a queued step and so a
    // moment after this call.
    center->post(QStringLiteral("NT_HIDE_CONTEXT"));
    center->post(QStringLiteral("NT_HIDE_UPDATE"));
}
