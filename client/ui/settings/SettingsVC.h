#pragma once

#include "NotificationCenter.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class LanguagesTableSource;
class QAbstractButton;
class SettingsPanelVCDelegate;

namespace Ui {
class SettingsPanelVC;
}

// The settings panel: switches for stored settings and the interface language's
// drop-down list. Nothing is stored until Apply, which stores what the panel
// shows, brings the login item into line with start-at-login and, after a new
// language, posts "APP_RESTART" (a connected VPN is stopped first), so the
// window is rebuilt in that language. Each time it is shown it reads the store
// again; its close button sends clickSettingsPanelClose() to the delegate.
class SettingsVC : public QWidget {
    Q_OBJECT
public:
    static const QString NotificationAppRestart;       // "APP_RESTART"
    static const QString NotificationLoadingEnd;       // "NOTIFICATION_LOADING_END"
    static const QString NotificationLanguageSelected; // "LANGUAGE_SELECTED"

    explicit SettingsVC(QWidget* parent = nullptr);
    ~SettingsVC() override;

    // Not owned; the holder of the panel outlives it.
    SettingsPanelVCDelegate* delegate() const { return m_delegate; }
    void setDelegate(SettingsPanelVCDelegate* delegate) { m_delegate = delegate; }

    bool changesNeedRestart() const { return m_changesNeedRestart; }
    QString newLanguageCode() const { return m_newLanguageCode; }
    LanguagesTableSource* languagesTableSource() const { return m_languagesTableSource; }

    void applyChanges();
    void refreshButtonApply();
    void loadFromUserDefaults();
    void saveToUserDefaults();
    // Both only queue their change of the overlay on the main queue.
    void startLoading();
    void stopLoading();
    void notificationsSubscribe();
    void notificationsUnsubscribe();
    void handleLanguageSelected(const platform::Notification& notification);
    // Asks the user to reconnect, then applies again.
    void showNeedReconnect();
    QString debugDescription() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad();
    void viewWillAppear();
    void viewDidDisappear();
    void connectActions();
    void nameControls();
    void styleApplyButton();

    void clickClose();
    void clickLangauge();
    void clickAdBlocker();
    void clickCompression();
    void clickAutoconnect();
    void clickAutoUpdate();
    void clickRunStartup(QAbstractButton* sender);
    void clickExitClose(QAbstractButton* sender);
    void clickApply();

    QString languageTitle() const;
    void setLanguageTitle(const QString& title);
    void setLanguageListShown(bool shown);
    void placeLanguageTable();
    QString selectedLanguageName() const;
    // The switch is there and not hidden inside the panel.
    bool isShown(const QAbstractButton* button) const;
    static QString objectDescription(const QObject* object);

    std::unique_ptr<Ui::SettingsPanelVC> m_ui;
    LanguagesTableSource* m_languagesTableSource = nullptr;
    SettingsPanelVCDelegate* m_delegate = nullptr;
    QList<platform::NotificationCenter::Token> m_observers;

    bool m_changesNeedRestart = false;
    QString m_newLanguageCode;
    bool m_currentExitOnClose = false;
    bool m_currentStartup = false;
    bool m_currentAutoupdate = false;
    bool m_currentAdBlocking = false;
    bool m_currentCompression = false;
};
