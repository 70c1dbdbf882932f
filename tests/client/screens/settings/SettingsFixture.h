#pragma once

#include "AppStorageManager.h"
#include "home/SettingsPanelVCDelegate.h"
#include "LocalString.h"
#include "LoginItems.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "ScreenShots.h"
#include "settings/SettingsVC.h"
#include "UserDefaults.h"
#include "Window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The settings panel's tests: the panel in a real 522 x 319 window, the real
// user defaults and autostart folder in the test's own XDG folders, and the
// notification bus recorded.
namespace settings_test {

const QSize WindowSize(522, 319);

// HOME and the XDG folders in a temporary folder of the test program, and a
// fixed user locale; before anything reads them.
inline void useOwnFolders(const QTemporaryDir& dir, const QByteArray& locale = "en_US.UTF-8") {
    for (const char* name : {"config", "data", "cache", "state", "runtime", "home"}) {
        QDir().mkpath(dir.filePath(QLatin1String(name)));
    }
    QFile::setPermissions(dir.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(dir.filePath("home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath("state")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath("runtime")));
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qunsetenv("LANGUAGE");
    qputenv("LANG", locale);
}

// Nothing stored, no login item: a fresh installation.
inline void clearStore() {
    AppStorageManager::sharedManager()->removeAppStorage();
    QDir(platform::LoginItems::autostartFolder()).removeRecursively();
}

// A fresh installation whose language is English.
inline void startFresh() {
    clearStore();
    LocalString::setAppLanguageCode(QStringLiteral("en"));
}

inline bool storedFlag(const QString& key) {
    return platform::UserDefaults::standardUserDefaults().boolForKey(key);
}

inline bool isLoginItem() {
    return platform::LoginItems::names().contains(QStringLiteral("VPN by Calvenor"));
}

// The notifications of some names, in the order posted, with their user info;
// "events" is shared with other recorders of a test so that orders show.
class Recorder {
public:
    explicit Recorder(const QStringList& names, QStringList* events = nullptr)
        : m_events(events ? events : &m_ownEvents) {
        for (const QString& name : names) {
            m_tokens << platform::NotificationCenter::defaultCenter()->addObserver(
                name, &m_context, [this](const platform::Notification& notification) {
                    m_posted.append(notification);
                    m_events->append(notification.name);
                });
        }
    }
    ~Recorder() {
        for (auto token : m_tokens) {
            platform::NotificationCenter::defaultCenter()->removeObserver(token);
        }
    }
    QList<platform::Notification> posted() const { return m_posted; }
    int count(const QString& name) const {
        int n = 0;
        for (const auto& notification : m_posted) {
            n += notification.name == name ? 1 : 0;
        }
        return n;
    }
    void clear() { m_posted.clear(); }

private:
    QObject m_context;
    QStringList m_ownEvents;
    QStringList* m_events;
    QList<platform::NotificationCenter::Token> m_tokens;
    QList<platform::Notification> m_posted;
};

// What the home container does for the panel: it hides the panel on close and
// shows it again when the user asks for the settings.
class Holder : public SettingsPanelVCDelegate {
public:
    void clickSettingsPanelClose() override {
        ++closes;
        if (panel) {
            panel->hide();
        }
    }
    QPointer<QWidget> panel;
    int closes = 0;
};

// The panel as the user sees it: the content of a titled main window.
struct Screen {
    Screen() {
        window.reset(new platform::Window(WindowSize, platform::Window::Titled |
                                                          platform::Window::Closable |
                                                          platform::Window::Miniaturizable));
        panel = new SettingsVC;
        panel->setDelegate(&holder);
        holder.panel = panel;
        window->setContentView(panel);
        window->makeKeyAndOrderFront();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(window.get(), 30000); }

    template <class T = QWidget> T* child(const char* name) const {
        T* widget = panel->findChild<T*>(QLatin1String(name));
        if (!widget) {
            qWarning("no child %s", name);
        }
        return widget;
    }
    QAbstractButton* button(const char* name) const { return child<QAbstractButton>(name); }
    QAbstractItemView* languageTableView() const {
        return child<QAbstractItemView>("languageTableView");
    }
    bool languageListShown() const { return child("languageTable")->isVisible(); }
    bool applyEnabled() const { return button("buttonApply")->isEnabled(); }

    void click(const char* name) const {
        QAbstractButton* target = button(name);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    }
    // Clicks the row of the language list that shows `text`; false when none does.
    bool clickLanguage(const QString& text) const {
        QAbstractItemView* view = languageTableView();
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            if (index.data().toString() == text) {
                view->scrollTo(index);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  view->visualRect(index).center());
                return true;
            }
        }
        return false;
    }
    QStringList languageRows() const {
        QStringList rows;
        QAbstractItemView* view = languageTableView();
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            rows << view->model()->index(row, 0).data().toString();
        }
        return rows;
    }
    // The container takes the panel away and brings it back.
    void reappear() const {
        panel->hide();
        panel->show();
    }

    std::unique_ptr<platform::Window> window;
    QPointer<SettingsVC> panel;
    Holder holder;
};

// True once every block queued on the main queue before this call has run.
inline bool drainMainQueue() {
    auto done = std::make_shared<bool>(false);
    platform::MainQueue::async([done] { *done = true; });
    return QTest::qWaitFor([done] { return *done; });
}

} // namespace settings_test
