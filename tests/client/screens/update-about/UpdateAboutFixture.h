#pragma once

// What the update dialog and the about/menu tests share: the bundle's
// configuration, information dictionary and resources written by the test,
// a window that hosts the update dialog the way the home container does, a
// recorder of the links handed to the desktop, and a check that a screen's
// texts show whole.

#include "AppUpdateManager.h"
#include "LocalString.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "ScreensFixture.h"
#include "SheetHost.h"
#include "update/ImageTitleButton.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QUrl>

namespace updateabout {

const QStringList Languages{"en", "de", "fr", "es", "it", "ru"};

// Replaces the build's resource (a link in the test bundle) with the test's own.
inline bool replaceResource(const screenstest::ScreensBundle& bundle, const QString& name,
                            const QByteArray& bytes) {
    const QString path = bundle.resources() + QLatin1Char('/') + name;
    QFile::remove(path);
    return screenstest::writeFile(path, bytes);
}

// The configuration lists: `values` over the host and the six languages.
inline bool writeConfig(const screenstest::ScreensBundle& bundle, const QString& hostUrl,
                        const QVariantMap& values) {
    QVariantMap common{
        {QStringLiteral("Host URL"), hostUrl},
        {QStringLiteral("Localizations"), QVariantList{"en", "de", "fr", "es", "it", "ru"}}};
    for (auto it = values.begin(); it != values.end(); ++it) {
        common.insert(it.key(), it.value());
    }
    return replaceResource(bundle, QStringLiteral("CommonConfig.plist"),
                           platform::PropertyList::toXml(common)) &&
           replaceResource(bundle, QStringLiteral("ReleaseConfig.plist"),
                           platform::PropertyList::toXml({{QStringLiteral("Host URL"), hostUrl}}));
}

// The build's information dictionary with `overrides`.
inline bool writeInfo(const screenstest::ScreensBundle& bundle, const QVariantMap& overrides) {
    QVariantMap info =
        platform::PropertyList::readFile(QStringLiteral(VPN_BUNDLE_DIR "/Contents/Info.plist"))
            .toMap();
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        info.insert(it.key(), it.value());
    }
    const QString path = bundle.path() + QStringLiteral("/Contents/Info.plist");
    QFile::remove(path);
    return screenstest::writeFile(path, platform::PropertyList::toXml(info));
}

// A window the size of the main window that presents the update dialog as the
// home container does: dismissed and deleted on "NT_HIDE_UPDATE".
class UpdateHost {
public:
    UpdateHost()
        : m_window(new QWidget) {
        m_window->resize(522, 319);
        m_window->setAccessibleName(QStringLiteral("update host"));
        m_sheets = new platform::SheetHost(m_window.get());
        m_sheets->setAnimationDuration(0);
        m_token = platform::NotificationCenter::defaultCenter()->addObserver(
            AppUpdateManager::NotificationHideUpdate, &m_context,
            [this](const platform::Notification&) {
                ++m_hides;
                if (m_sheet) {
                    m_sheets->dismiss(m_sheet);
                }
            });
        m_window->show();
    }
    ~UpdateHost() { platform::NotificationCenter::defaultCenter()->removeObserver(m_token); }

    template <typename Sheet> Sheet* present(Sheet* sheet) {
        m_sheet = sheet;
        m_sheets->present(sheet);
        return sheet;
    }
    QWidget* window() const { return m_window.get(); }
    int hides() const { return m_hides; }

private:
    QObject m_context;
    std::unique_ptr<QWidget> m_window;
    platform::SheetHost* m_sheets = nullptr;
    QPointer<QWidget> m_sheet;
    platform::NotificationCenter::Token m_token = 0;
    int m_hides = 0;
};

// Takes every link the client hands to the desktop, whatever its scheme, so
// no browser starts and the test sees what would have opened.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    LinkRecorder() {
        for (const char* scheme : {"https", "http", "file", "javascript", "ftp", "mailto"}) {
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
        }
    }
    ~LinkRecorder() override {
        for (const char* scheme : {"https", "http", "file", "javascript", "ftp", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        }
    }
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// The texts of `root`'s visible labels and buttons that do not fit their
// place: an empty list when every text shows whole.
inline QStringList clippedTexts(QWidget* root) {
    QStringList clipped;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty()) {
            continue;
        }
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(label->width()) <= label->height()
                              : label->sizeHint().width() <= label->width();
        if (!fits) {
            clipped << label->objectName() + QStringLiteral(": ") + label->text();
        }
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty()) {
            continue;
        }
        bool fits = true;
        if (auto* titled = qobject_cast<ImageTitleButton*>(button)) {
            // It shrinks its title to fit; still readable?
            fits = titled->titleFont().pointSizeF() >= 8.0;
        } else {
            fits = button->sizeHint().width() <= button->width();
        }
        if (!fits) {
            clipped << button->objectName() + QStringLiteral(": ") + button->text();
        }
    }
    return clipped;
}

} // namespace updateabout
