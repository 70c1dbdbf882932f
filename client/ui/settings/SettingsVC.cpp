/*
 * Runs the settings panel: it shows the stored options, tracks edits and writes them only on
 * Apply. At each appearance loadFromUserDefaults copies the store into the switches and the
 * m_current values; refreshButtonApply later compares the two and enables Apply when they differ.
 * A language pick arrives as a notification from the table source and waits in m_newLanguageCode
 * and the button's title. applyChanges saves, brings the login item in line and, after a language
 * change, posts a restart request, ending a connected VPN run first. The comparison is meaningful
 * only after a load, and the observers live only while the panel is shown.
 */
#include "SettingsVC.h"

#include "Alert.h"
#include "AppStorageManager.h"
#include "FormLoader.h"
#include "home/SettingsPanelVCDelegate.h"
#include "ImageView.h"
#include "LocalString.h"
#include "Log.h"
#include "MainQueue.h"
#include "NamedColor.h"
#include "settings/LanguageCell.h"
#include "settings/LanguagesTableSource.h"
#include "TaskZRFoundation.h"
#include "VpnStopNotice.h"
#include "ZRVPNManager.h"

#include "ui_SettingsVC.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>

using platform::Log;
using platform::LogLevel;
using platform::MainQueue;
using platform::NotificationCenter;

const QString SettingsVC::NotificationAppRestart = QStringLiteral("APP_RESTART");
const QString SettingsVC::NotificationLoadingEnd = QStringLiteral("NOTIFICATION_LOADING_END");
// The table source posts under its own constant, so both texts must stay equal or picks no longer
// reach handleLanguageSelected.
const QString SettingsVC::NotificationLanguageSelected = QStringLiteral("LANGUAGE_SELECTED");

namespace {

// Counted from the reported end of the VPN run; a restart without a connected VPN does not wait.
const int RestartDelayAfterStopMs = 1000;
// Pixels between the language button and the list below it.
const int LanguageTableGap = 4;
// Least distance in pixels from the list to the panel's left, right and bottom edges, as far as
// the panel has room for it.
const int LanguageTableMargin = 8;
// The list's border and the margin around its rows, above and below.
const int LanguageTableChrome = 6;

// Each line opens the panel's log anew.
void logLine(LogLevel level, const QString& message) {
    Log::write(QStringLiteral("vor.urovivarad.ira.var.uruzirez"), QStringLiteral("Controller"),
               level, message);
}

QString method(const char* name) {
    return QStringLiteral("-[SettingsVC %1]").arg(QLatin1String(name));
}

QString yesNo(bool value) {
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Only a null string becomes "(null)"; an empty but non-null one stays empty, so the log tells the
// two apart.
QString orNull(const QString& text) {
    return text.isNull() ? QStringLiteral("(null)") : text;
}

// Fills the log formats' placeholders ("%@", "%s", "%ld", with or without
// "{public}") with `values` in order; a value is never read as a format.
QString fillFormat(const QString& format, const QStringList& values) {
    // Compiled once and kept for later calls. A specifier outside this set, such as "%d", is not
    // matched and stays in the text as it is.
    static const QRegularExpression placeholder(QStringLiteral("%(?:\\{public\\})?(?:@|s|ld|lu)"));
    QString result;
    int from = 0;
    int next = 0;
    auto it = placeholder.globalMatch(format);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Copies the literal text since the last placeholder, then the value. With "a=%@, b=%ld"
        // and the values YES and 3 the passes add "a=" and "YES", then ", b=" and "3".
        result += format.midRef(from, match.capturedStart() - from);
        // A placeholder without a value becomes empty text, and surplus values are ignored, so a
        // wrong count shifts or blanks entries without an error.
        result += next < values.size() ? values.at(next) : QString();
        ++next;
        from = match.capturedEnd();
    }
    // The tail after the last placeholder; with no placeholder at all this is the whole format.
    result += format.midRef(from);
    return result;
}

// A free function that needs no panel, so it can be queued and still run after the panel has been
// destroyed.
void postAppRestart() {
    NotificationCenter::defaultCenter()->post(SettingsVC::NotificationAppRestart);
}

} // namespace

SettingsVC::SettingsVC(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::SettingsPanelVC) {
    // The form comes first because all later steps reach its widgets through m_ui. viewDidLoad
    // comes last: its log text already reads the controls and the table source.
    loadForm(*m_ui, this);
    // Owned by the panel as its QObject parent, so it needs no delete of its own.
    m_languagesTableSource = new LanguagesTableSource(this);
    m_languagesTableSource->attachTo(m_ui->languageTableView);
    nameControls();
    styleApplyButton();
    connectActions();
    viewDidLoad();
}

// A widget hidden by the base destructor no longer reaches this class's hideEvent, so the clean-up
// of viewDidDisappear is repeated here. Both calls do no harm when the panel was hidden before:
// the token list is then empty and the filter already removed.
SettingsVC::~SettingsVC() {
    notificationsUnsubscribe();
    qApp->removeEventFilter(this);
}

void SettingsVC::viewDidLoad() {
    logLine(LogLevel::Default, method("viewDidLoad"));
    const QString description = debugDescription();
    logLine(LogLevel::Debug, description);
    Log::plain(description);
    XibConfiguration::setBackgroundUIColor(
        this, platform::NamedColor::named(QStringLiteral("Background")));
}

void SettingsVC::nameControls() {
    // Every switch is named by the label of its row.
    for (QLabel* label : findChildren<QLabel*>()) {
        // Labels without a buddy are plain text and name no control.
        if (label->buddy()) {
            label->buddy()->setAccessibleName(label->text());
        }
    }
    m_ui->buttonClose->setIcon(platform::Image::named(QStringLiteral("icon_back")).icon());
    m_ui->buttonClose->setAccessibleName(LocalString::forKey(QStringLiteral("settings_back")));
    m_ui->buttonClose->setToolTip(m_ui->buttonClose->accessibleName());
    m_ui->languageTableView->setAccessibleName(
        LocalString::forKey(QStringLiteral("settings_language_list")));
    const QString applying = LocalString::forKey(QStringLiteral("settings_applying"));
    m_ui->overlayView->setAccessibleName(applying);
    m_ui->loadingSpinner->setAccessibleName(applying);
    setAccessibleName(LocalString::forKey(QStringLiteral("Settings")));
}

// The colour names are resolved here, once, into fixed values in the style sheet. HexArgb writes
// them as #AARRGGBB, which keeps the alpha part.
void SettingsVC::styleApplyButton() {
    auto color = [](const char* name) {
        return platform::NamedColor::named(QString::fromLatin1(name)).name(QColor::HexArgb);
    };
    // The one arg call with six texts replaces all markers in a single pass, so %1, %3 and %5 may
    // each occur twice.
    m_ui->buttonApply->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %1;"
                       " border-radius: 6px; padding: 4px 18px; font-weight: 600; }"
                       "QPushButton:pressed { background: %3; border-color: %3; }"
                       "QPushButton:focus { border-color: %4; }"
                       "QPushButton:disabled { background: %5; color: %6; border-color: %5; }")
            .arg(color("Accent"), color("Background"), color("AccentPressed"), color("Link"),
                 color("Surface"), color("DisabledText")));
}

// The switches are bound to clicked, which setChecked does not emit. loadFromUserDefaults can
// therefore set them without running the handlers halfway through a load.
void SettingsVC::connectActions() {
    connect(m_ui->buttonClose, &QAbstractButton::clicked, this, [this] { clickClose(); });
    connect(m_ui->buttonLanguages, &QAbstractButton::clicked, this, [this] { clickLangauge(); });
    connect(m_ui->switchAdBlocking, &QAbstractButton::clicked, this, [this] { clickAdBlocker(); });
    connect(m_ui->switchCompression, &QAbstractButton::clicked, this,
            [this] { clickCompression(); });
    connect(m_ui->switchAutoconnect, &QAbstractButton::clicked, this,
            [this] { clickAutoconnect(); });
    connect(m_ui->switchAutoupdate, &QAbstractButton::clicked, this, [this] { clickAutoUpdate(); });
    connect(m_ui->switchStartup, &QAbstractButton::clicked, this,
            [this] { clickRunStartup(m_ui->switchStartup); });
    connect(m_ui->switchExitOnClose, &QAbstractButton::clicked, this,
            [this] { clickExitClose(m_ui->switchExitOnClose); });
    connect(m_ui->buttonApply, &QAbstractButton::clicked, this, [this] { clickApply(); });
    // Hiding the list takes the keyboard focus from it, so the focus is handed back to the button
    // that opened it.
    connect(m_ui->languageTableView, &LanguageTableView::escapePressed, this, [this] {
        setLanguageListShown(false);
        m_ui->buttonLanguages->setFocus(Qt::OtherFocusReason);
    });
}

// ---- Appearance

void SettingsVC::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the dock is no new appearance of the panel.
    if (!event->spontaneous()) {
        viewWillAppear();
    }
}

void SettingsVC::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising the window is spontaneous too: the observers, the pending language and unsaved
    // switch positions survive it.
    if (!event->spontaneous()) {
        viewDidDisappear();
    }
}

// Unapplied edits of an earlier showing end here, since the load overwrites them. The load must
// precede refreshButtonApply, which would otherwise compare the switches with old m_current
// values.
void SettingsVC::viewWillAppear() {
    logLine(LogLevel::Default, method("viewWillAppear"));
    const QString description = debugDescription();
    logLine(LogLevel::Debug, description);
    Log::plain(description);
    notificationsSubscribe();
    // The table source posts when the selection changes to a row. With the old selection left in
    // place, picking that same row again would be no change and would go unnoticed.
    m_ui->languageTableView->clearSelection();
    setLanguageListShown(false);
    loadFromUserDefaults();
    refreshButtonApply();
}

void SettingsVC::viewDidDisappear() {
    logLine(LogLevel::Default, method("viewDidDisappear"));
    // Closing the list also takes the event filter off the application, so a hidden panel no
    // longer sees its events.
    setLanguageListShown(false);
    notificationsUnsubscribe();
}

void SettingsVC::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Content and overlay both fill the panel and are sized by hand; the list is then placed
    // again, as its position and height depend on the panel's size.
    m_ui->contentView->setGeometry(rect());
    m_ui->overlayView->setGeometry(rect());
    placeLanguageTable();
}

// ---- Notifications

void SettingsVC::notificationsSubscribe() {
    logLine(LogLevel::Default, method("notificationsSubscribe"));
    // Tokens in the list mean the panel is subscribed already; a second set of observers would
    // handle each notification twice.
    if (!m_observers.isEmpty()) {
        return;
    }
    NotificationCenter* center = NotificationCenter::defaultCenter();
    // The handlers capture this, so the tokens have to be given back before the panel goes. Both
    // viewDidDisappear and the destructor do so.
    m_observers << center->addObserver(NotificationLanguageSelected, this,
                                       [this](const platform::Notification& notification) {
                                           handleLanguageSelected(notification);
                                       });
    m_observers << center->addObserver(NotificationLoadingEnd, this,
                                       [this](const platform::Notification&) { stopLoading(); });
}

void SettingsVC::notificationsUnsubscribe() {
    logLine(LogLevel::Default, method("notificationsUnsubscribe"));
    for (NotificationCenter::Token token : m_observers) {
        NotificationCenter::defaultCenter()->removeObserver(token);
    }
    // The emptied list is what lets notificationsSubscribe register again at the next appearance.
    m_observers.clear();
}

void SettingsVC::handleLanguageSelected(const platform::Notification& notification) {
    QStringList info;
    for (auto it = notification.userInfo.begin(); it != notification.userInfo.end(); ++it) {
        info << QStringLiteral("%1 = %2").arg(it.key(), it.value().toString());
    }
    logLine(LogLevel::Default, QStringLiteral("%1: %2").arg(
                                   method("handleLanguageSelected:"),
                                   QStringLiteral("{name = %1; userInfo = {%2}}")
                                       .arg(notification.name, info.join(QStringLiteral("; ")))));
    if (notification.userInfo.isEmpty()) {
        // Nothing was picked: the pending choice stays.
        return;
    }
    logLine(
        LogLevel::Debug,
        QStringLiteral("%1 BEGIN: %2").arg(method("handleLanguageSelected:"), debugDescription()));
    // The single entry maps code to shown name, so its key is the pending code and its value the
    // title. The return above matters here, as firstKey needs a map that is not empty. Nothing is
    // stored yet; saveToUserDefaults does that on Apply.
    m_newLanguageCode = notification.userInfo.firstKey();
    setLanguageTitle(notification.userInfo.first().toString());
    setLanguageListShown(false);
    // Has to follow setLanguageTitle, because the language comparison reads the button's title and
    // not m_newLanguageCode.
    refreshButtonApply();
    logLine(
        LogLevel::Debug,
        QStringLiteral("%1 END: %2").arg(method("handleLanguageSelected:"), debugDescription()));
}

// ---- Actions

void SettingsVC::clickClose() {
    logLine(LogLevel::Default, method("clickClose:"));
    // Drops the pending language and the restart it would need. The switches and the button's
    // title keep their edits for now; the load in viewWillAppear replaces them when the panel is
    // shown again.
    m_changesNeedRestart = false;
    m_newLanguageCode = LocalString::appLanguageCode();
    if (m_delegate) {
        m_delegate->clickSettingsPanelClose();
    }
}

void SettingsVC::clickLangauge() {
    // isHidden asks for the list's own state, which is also what setLanguageListShown compares
    // with, so the toggle and its early return agree.
    const bool wasVisible = !m_ui->languageTable->isHidden();
    logLine(LogLevel::Default, QStringLiteral("%1: dropdownVisible: '%2'.")
                                   .arg(method("clickLangauge:"), yesNo(wasVisible)));
    setLanguageListShown(!wasVisible);
}

// This handler and the switch handlers after it store nothing. They log the click and leave it to
// refreshButtonApply to decide whether Apply is enabled.
void SettingsVC::clickAdBlocker() {
    logLine(LogLevel::Default, method("clickAdBlocker:"));
    refreshButtonApply();
}

void SettingsVC::clickCompression() {
    logLine(LogLevel::Default, method("clickCompression:"));
    refreshButtonApply();
}

void SettingsVC::clickAutoconnect() {
    logLine(LogLevel::Default, method("clickAutoconnect:"));
    refreshButtonApply();
}

void SettingsVC::clickAutoUpdate() {
    logLine(LogLevel::Default, method("clickAutoUpdate:"));
    refreshButtonApply();
}

// The sender is used for the log line only; the switch's state is read later from the form.
void SettingsVC::clickRunStartup(QAbstractButton* sender) {
    logLine(LogLevel::Default,
            QStringLiteral("%1: %2.").arg(method("clickRunStartup:"), objectDescription(sender)));
    refreshButtonApply();
}

void SettingsVC::clickExitClose(QAbstractButton* sender) {
    logLine(LogLevel::Default,
            QStringLiteral("%1: %2.").arg(method("clickExitClose:"), objectDescription(sender)));
    refreshButtonApply();
}

void SettingsVC::clickApply() {
    logLine(LogLevel::Debug, method("clickApply:"));
    applyChanges();
}

// ---- Store

void SettingsVC::loadFromUserDefaults() {
    logLine(LogLevel::Debug,
            QStringLiteral("%1: %2").arg(method("loadFromUserDefaults"), debugDescription()));
    AppStorageManager* store = AppStorageManager::sharedManager();
    // A hidden switch gets false as its current value, and refreshButtonApply also counts it as
    // off. The two match, so an option the user cannot see never enables Apply, even if it is on
    // in the store.
    if (isShown(m_ui->switchAdBlocking)) {
        m_currentAdBlocking = store->vpnAdBlockingEnabled();
        m_ui->switchAdBlocking->setChecked(m_currentAdBlocking);
    } else {
        m_currentAdBlocking = false;
    }
    if (isShown(m_ui->switchCompression)) {
        m_currentCompression = store->vpnDataCompressionEnabled();
        m_ui->switchCompression->setChecked(m_currentCompression);
    } else {
        m_currentCompression = false;
    }
    m_currentStartup = store->appAutorunEnabled();
    m_ui->switchStartup->setChecked(m_currentStartup);
    m_currentExitOnClose = store->appExitOnClose();
    m_ui->switchExitOnClose->setChecked(m_currentExitOnClose);
    m_currentAutoupdate = store->autoupdate();
    m_ui->switchAutoupdate->setChecked(m_currentAutoupdate);
    // Title and code are set as a pair from the app language, so no pick is pending after a load.
    setLanguageTitle(LocalString::appLanguageName());
    m_newLanguageCode = LocalString::appLanguageCode();
    logLine(LogLevel::Debug,
            QStringLiteral("%1: %2").arg(method("loadFromUserDefaults"), debugDescription()));
}

void SettingsVC::saveToUserDefaults() {
    logLine(LogLevel::Debug,
            QStringLiteral("%1 BEGIN: %2").arg(method("saveToUserDefaults"), debugDescription()));
    AppStorageManager* store = AppStorageManager::sharedManager();
    // A hidden switch is not written back: an option stored as on stays on, although its m_current
    // value was set to false by the load.
    if (isShown(m_ui->switchAdBlocking)) {
        store->storeVpnAdBlockingEnabled(m_ui->switchAdBlocking->isChecked());
    }
    if (isShown(m_ui->switchCompression)) {
        store->storeVpnDataCompressionEnabled(m_ui->switchCompression->isChecked());
    }
    if (isShown(m_ui->switchStartup)) {
        store->storeAppAutorunEnabled(m_ui->switchStartup->isChecked());
    }
    store->storeAppExitOnClose(m_ui->switchExitOnClose->isChecked());
    store->storeAutoupdate(m_ui->switchAutoupdate->isChecked());
    // An empty code means there is no language to set, and the present one stays.
    if (!m_newLanguageCode.isEmpty()) {
        LocalString::setAppLanguageCode(m_newLanguageCode);
    }
    // The user defaults write through at once; what they hold now is read back.
    loadFromUserDefaults();
    logLine(LogLevel::Debug,
            QStringLiteral("%1: %2").arg(method("saveToUserDefaults"), debugDescription()));
}

// Compares the controls with the values of the last load. With startup stored as off, switching it
// on enables Apply and switching it off again disables it, because the comparison looks at states
// and does not count clicks.
void SettingsVC::refreshButtonApply() {
    AppStorageManager* store = AppStorageManager::sharedManager();
    // Kept for the log only, which shows the button's state before and after.
    const bool enabledBefore = m_ui->buttonApply->isEnabled();
    const bool exitOnClose = m_ui->switchExitOnClose->isChecked();
    const bool startup = m_ui->switchStartup->isChecked();
    const bool autoupdate = m_ui->switchAutoupdate->isChecked();
    const bool adBlocking = isShown(m_ui->switchAdBlocking) && m_ui->switchAdBlocking->isChecked();
    const bool compression =
        isShown(m_ui->switchCompression) && m_ui->switchCompression->isChecked();
    const QString appLanguageName = LocalString::appLanguageName();
    // The comparison is by shown name, so the button's text has to be exactly the name, without
    // any decoration.
    const bool languageChanged = languageTitle() != appLanguageName;
    // Of all the options only the language asks for a restart. The flag is rewritten at each call,
    // which applyChanges has to allow for.
    m_changesNeedRestart = languageChanged;
    const bool unchanged = adBlocking == m_currentAdBlocking &&
                           compression == m_currentCompression && startup == m_currentStartup &&
                           exitOnClose == m_currentExitOnClose &&
                           autoupdate == m_currentAutoupdate && !languageChanged;
    m_ui->buttonApply->setEnabled(!unchanged);
    // Values are matched to placeholders purely by position, fifteen of each; adding an entry
    // means changing the format and the list at the same place.
    logLine(
        LogLevel::Debug,
        fillFormat(
            QStringLiteral("Refresh button 'Apply'. State = {\n\tEnabled: (current='%{public}@', "
                           "new='%{public}@'),\n\tApp: (restart='%{public}@',\n\tAuto-Update: "
                           "(current='%{public}@', new='%{public}@'),\n\tLanguage-Changed: "
                           "%{public}@ (current='%{public}@', ui='%{public}@'),\n\tAd-Blocking: "
                           "(current='%{public}@', ui='%{public}@'),\n\tCompression: "
                           "(current='%{public}@', ui='%{public}@'),\n\tAutorun: "
                           "(current='%{public}@', ui='%{public}@'),\n\tVPN: (status='%ld')\n}"),
            {yesNo(enabledBefore), yesNo(m_ui->buttonApply->isEnabled()),
             yesNo(m_changesNeedRestart), yesNo(m_currentAutoupdate), yesNo(autoupdate),
             yesNo(languageChanged), appLanguageName, languageTitle(), yesNo(m_currentAdBlocking),
             yesNo(adBlocking), yesNo(m_currentCompression), yesNo(compression),
             yesNo(m_currentStartup), yesNo(startup), QString::number(store->getVPNStatus())}));
}

void SettingsVC::applyChanges() {
    logLine(LogLevel::Debug, method("applyChanges"));
    // The language the window shows, should the restart not go ahead.
    const QString shownLanguage = LocalString::appLanguageCode();
    startLoading();
    saveToUserDefaults();
    // saveToUserDefaults ends with a load that sets the title to the app language's name, so the
    // refresh below finds no language change and clears the flag. Picking another language sets it
    // to true, the refresh makes it false, and this copy restores true. Without it the restart
    // would never be requested.
    const bool restart = m_changesNeedRestart;
    refreshButtonApply();
    m_changesNeedRestart = restart;

    AppStorageManager* store = AppStorageManager::sharedManager();
    // Taken from the store and not from the switch, so it also holds when the switch is hidden and
    // was not saved.
    const bool startAtLogin = store->appAutorunEnabled();
    const bool loginItem = TaskZRFoundation::appIsInLoginItems();
    // Acts only where setting and system differ: on but not listed adds the app, off but listed
    // removes it, and two equal states change nothing.
    if (startAtLogin && !loginItem) {
        TaskZRFoundation::addAppToLoginItems();
    } else if (!startAtLogin && loginItem) {
        TaskZRFoundation::removeAppFromLoginItems();
    }

    if (!m_changesNeedRestart) {
        stopLoading();
        return;
    }
    // The request is taken over by the code below, which no longer reads the flag.
    m_changesNeedRestart = false;
    stopLoading();
    // Only the connected status takes the detour through a stop; with any other status the restart
    // is requested directly.
    if (store->getVPNStatus() == ZRVPNStatusConnected) {
        // The outcome may arrive after the panel has been destroyed. The callback therefore holds
        // a guarded pointer to the panel and its own copy of the language code.
        QPointer<SettingsVC> self(this);
        ZRVPNManager::sharedManager()->stopVPNConnection(
            [self, shownLanguage](ZRVPNManager::StopOutcome outcome) {
                if (outcome == ZRVPNManager::StopOutcome::Ended) {
                    // Needs nothing from the panel, so the restart goes ahead even if self has
                    // become null.
                    MainQueue::after(RestartDelayAfterStopMs, postAppRestart);
                    return;
                }
                // The run goes on, so the window stays as it is, in the
                // language it shows; the choice can be applied again.
                LocalString::setAppLanguageCode(shownLanguage);
                // The language was put back above whether or not the panel still exists. Only the
                // controls need it: the load returns title, pending code and m_current values to
                // that language, and the refresh then disables Apply.
                if (self) {
                    self->loadFromUserDefaults();
                    self->refreshButtonApply();
                }
                VpnStopNotice::tell(VpnStopNotice::Road::Restart);
            });
    } else {
        // Queued and not posted directly, so the observers of the restart are not run from inside
        // the click handler.
        MainQueue::async(postAppRestart);
    }
}

// ---- Loading look

void SettingsVC::startLoading() {
    // The block runs later from the main queue; the guarded pointer is null by then if the panel
    // was deleted meanwhile. stopLoading does the same.
    QPointer<SettingsVC> self(this);
    MainQueue::async([self] {
        if (!self) {
            return;
        }
        logLine(LogLevel::Debug, QStringLiteral("%1_block_invoke: %2")
                                     .arg(method("startLoading"), self->debugDescription()));
        self->m_ui->overlayView->show();
        // Puts the overlay above its siblings, including a language list that was raised when it
        // opened.
        self->m_ui->overlayView->raise();
        self->m_ui->loadingSpinner->setAnimates(true);
    });
}

void SettingsVC::stopLoading() {
    // Safe to call repeatedly, as applyChanges and the loading-end notification both may: hiding a
    // hidden overlay changes nothing.
    QPointer<SettingsVC> self(this);
    MainQueue::async([self] {
        if (!self) {
            return;
        }
        logLine(LogLevel::Debug, QStringLiteral("%1_block_invoke: %2")
                                     .arg(method("stopLoading"), self->debugDescription()));
        self->m_ui->overlayView->hide();
        self->m_ui->loadingSpinner->setAnimates(false);
    });
}

void SettingsVC::showNeedReconnect() {
    logLine(LogLevel::Debug,
            QStringLiteral("%1: %2").arg(method("showNeedReconnect"), debugDescription()));
    platform::Alert alert(window());
    alert.setMessageText(QStringLiteral("Reconnect required"));
    alert.setInformativeText(QStringLiteral("Please reconect to apply changes."));
    alert.addButton(LocalString::forKey(QStringLiteral("Ok")));
    // runModal keeps processing events until the alert is answered, and the panel can be deleted
    // in that time. The check after it comes before any further use of this.
    QPointer<SettingsVC> self(this);
    alert.runModal();
    if (!self) {
        return;
    }
    stopLoading();
    applyChanges();
}

// ---- The language drop-down

QString SettingsVC::languageTitle() const {
    // The button's text is the only place where the shown language name is kept;
    // refreshButtonApply reads it back from here.
    return m_ui->buttonLanguages->text();
}

void SettingsVC::setLanguageTitle(const QString& title) {
    m_ui->buttonLanguages->setText(title);
    m_ui->buttonLanguages->setAccessibleDescription(title);
    // Names differ in length, so the layout is told that the button's preferred size may have
    // changed.
    m_ui->buttonLanguages->updateGeometry();
}

void SettingsVC::setLanguageListShown(bool shown) {
    // Returning when the list is already in the wanted state keeps the event filter in step with
    // it: on the application while the list is open, removed when it closes.
    if (shown == !m_ui->languageTable->isHidden()) {
        return;
    }
    if (!shown) {
        qApp->removeEventFilter(this);
        m_ui->languageTable->hide();
        return;
    }
    // Placed at each opening, since the button's width changes with its title.
    placeLanguageTable();
    m_ui->languageTable->show();
    m_ui->languageTable->raise();
    // The keyboard starts on the language shown.
    const int row = m_languagesTableSource->rowOfCode(m_newLanguageCode);
    QItemSelectionModel* selection = m_ui->languageTableView->selectionModel();
    if (row >= 0 && selection) {
        // NoUpdate moves the keyboard's current row without selecting it. A selection made here
        // would be posted as a pick by the table source and close the list at once. An unlisted
        // code gives row -1, and the current row then stays.
        selection->setCurrentIndex(m_languagesTableSource->index(row, 0),
                                   QItemSelectionModel::NoUpdate);
    }
    m_ui->languageTableView->setFocus(Qt::PopupFocusReason);
    // A press anywhere else closes the list, as a drop-down list does.
    qApp->installEventFilter(this);
}

void SettingsVC::placeLanguageTable() {
    QWidget* button = m_ui->buttonLanguages;
    // The button may sit inside nested containers, so its lower edge is mapped to the panel's
    // coordinates, in which the list is placed.
    const QPoint below = button->mapTo(this, QPoint(0, button->height() + LanguageTableGap));
    const int rows = m_languagesTableSource->rowCount();
    const int width = qMax(button->width(), m_ui->languageTable->minimumWidth());
    const int wanted = rows * LanguageCell::RowHeight + LanguageTableChrome;
    // Can be small or negative in a low panel; the lower bound in setGeometry covers that.
    const int room = height() - below.y() - LanguageTableMargin;
    // Moves the list left when it would cross the right margin. In a panel 400 wide, a list 200
    // wide under a button at x 250 gets min(250, 192) = 192 and ends at 392. A list 420 wide gives
    // -28, and the outer maximum puts it at 8, so the left margin wins.
    const int x =
        qMax(LanguageTableMargin, qMin(below.x(), this->width() - width - LanguageTableMargin));
    // The height is what the rows want, cut to the room, but at least one row. If RowHeight were
    // 30, ten rows would want 306; with 200 pixels of room the list gets 200, and with 10 it still
    // gets 36.
    m_ui->languageTable->setGeometry(
        x, below.y(), width,
        qMax(LanguageCell::RowHeight + LanguageTableChrome, qMin(wanted, room)));
}

bool SettingsVC::eventFilter(QObject* watched, QEvent* event) {
    // On the application the filter sees events for all kinds of objects, windows that are not
    // widgets among them. The isWidgetType test is what makes the static_cast below valid.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        !m_ui->languageTable->isHidden()) {
        auto* widget = static_cast<QWidget*>(watched);
        // The ancestor test covers the parts inside the list, such as the table, its viewport and
        // scroll bars.
        const bool onList =
            widget == m_ui->languageTable || m_ui->languageTable->isAncestorOf(widget);
        // A press on the button must not close the list here: the click that follows would find it
        // closed and open it again instead of toggling it shut.
        const bool onButton = widget == m_ui->buttonLanguages;
        if (!onList && !onButton) {
            setLanguageListShown(false);
        }
    }
    // The base class returns false, so the press is not swallowed; the one that closes the list
    // also acts on the widget under it.
    return QWidget::eventFilter(watched, event);
}

QString SettingsVC::selectedLanguageName() const {
    // The selection model is tested because this also runs for log texts. Without a model or a
    // selected row the result is a null string, which orNull prints as "(null)".
    const QModelIndexList selected =
        m_ui->languageTableView->selectionModel()
            ? m_ui->languageTableView->selectionModel()->selectedIndexes()
            : QModelIndexList();
    return selected.isEmpty() ? QString()
                              : m_languagesTableSource->nameAtRow(selected.first().row());
}

bool SettingsVC::isShown(const QAbstractButton* button) const {
    // isVisibleTo asks whether the button would show if the panel did, so the answer does not
    // depend on the panel being on screen. A null button counts as not shown.
    return button && button->isVisibleTo(this);
}

// ---- Description

QString SettingsVC::objectDescription(const QObject* object) {
    if (!object) {
        return QStringLiteral("(null)");
    }
    // Class name and address in base 16, for example "<QLabel: 0x1f0>" for an object at address
    // 496.
    return QStringLiteral("<%1: 0x%2>")
        .arg(QLatin1String(object->metaObject()->className()))
        .arg(reinterpret_cast<quintptr>(object), 0, 16);
}

QString SettingsVC::debugDescription() const {
    AppStorageManager* store = AppStorageManager::sharedManager();
    // The delegate type need not be a QObject, hence the dynamic cast to the object behind it. It
    // gives null for a missing delegate, described as "(null)", and for one that is no QObject,
    // which the next step describes by its address.
    const QObject* delegate = dynamic_cast<const QObject*>(m_delegate);
    QString delegateText = objectDescription(delegate);
    if (m_delegate && !delegate) {
        delegateText = QStringLiteral("<SettingsPanelVCDelegate: 0x%1>")
                           .arg(reinterpret_cast<quintptr>(m_delegate), 0, 16);
    }
    // Every "%s" of the format is the separator ", ".
    QString format = QStringLiteral(
        "<%@>={ \"RestartNeed\": \"%@\",%s\"BtnApply\": \"enabled\": \"%@\", "
        "\"state\"\"%@\"%s\"Language\": \"ui\": \"%@\", \"state\": \"%@\", \"store\": \"%@ "
        "(%@)\", TableSelection=\"%@\"%s\"CloseExit\": \"ui\": \"%@\", \"state\": \"%@\", "
        "\"store\": \"%@\"%s\"Startup\": \"ui\": \"%@\", \"state\": \"%@\", \"store\": "
        "\"%@\", \"system\": \"%@\"%s\"AutoUpdate\": \"ui\": \"%@\", \"state\": \"%@\", "
        "\"store\": \"%@\"%s\"AdBlocker\": \"ui\": \"%@\", \"state\": \"%@\", \"store\": "
        "\"%@\"%s\"Compression\": \"ui\": \"%@\", \"state\": \"%@\", \"store\": "
        "\"%@\"%s\"Overlay\": %@, \"hidden\": \"%@\"%s\"Loading\": %@, \"hidden\": "
        "\"%@\"%s\"Delegate\": %@ }");
    // Has to happen before fillFormat, which also treats "%s" as a placeholder: each separator
    // would use up a value and shift all that follow. Afterwards the thirty "%@" match the thirty
    // values below one to one.
    format.replace(QStringLiteral("%s"), QStringLiteral(", "));
    const Ui::SettingsPanelVC& ui = *m_ui;
    return fillFormat(
        format,
        {QStringLiteral("SettingsVC"), yesNo(m_changesNeedRestart),
         yesNo(ui.buttonApply->isEnabled()), yesNo(ui.buttonApply->isChecked()),
         orNull(languageTitle()), orNull(m_newLanguageCode), LocalString::appLanguageName(),
         LocalString::appLanguageCode(), orNull(selectedLanguageName()),
         // Quit on close, start at login, automatic update, ad blocking, compression.
         yesNo(ui.switchExitOnClose->isEnabled()), yesNo(m_currentExitOnClose),
         yesNo(store->appExitOnClose()), yesNo(ui.switchStartup->isEnabled()),
         yesNo(m_currentStartup), yesNo(store->appAutorunEnabled()),
         yesNo(TaskZRFoundation::appIsInLoginItems()), yesNo(ui.switchAutoupdate->isEnabled()),
         yesNo(m_currentAutoupdate), yesNo(store->autoupdate()),
         yesNo(ui.switchAdBlocking->isEnabled()), yesNo(m_currentAdBlocking),
         yesNo(store->vpnAdBlockingEnabled()), yesNo(ui.switchCompression->isEnabled()),
         yesNo(m_currentCompression), yesNo(store->vpnDataCompressionEnabled()),
         objectDescription(ui.overlayView), yesNo(ui.overlayView->isHidden()),
         objectDescription(ui.loadingSpinner), yesNo(ui.loadingSpinner->isHidden()), delegateText});
}
