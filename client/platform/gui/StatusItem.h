#pragma once

#include "Image.h"

#include <QObject>
#include <QPointer>

#include <functional>

#include <QMenu>
class QSystemTrayIcon;

namespace platform {

// The status-bar item on Linux: an icon in the desktop's system tray
// (QSystemTrayIcon) with a menu. Tray icons show no text, so the title is the
// tooltip. A click with either button opens the menu, as a status item's does,
// and the menu-update hook runs each time before it opens.
//
// Where the desktop has no tray (isSystemTrayAvailable() false) the icon has
// nowhere to go, and the window must stay reachable by other roads:
//  - Window::orderBack() minimises the window instead of hiding it, so the
//    taskbar keeps it (a launch at login starts minimised, not hidden);
//  - Window::setFallbackMenu() offers this item's menu on a right click in the
//    window's background (Open, Settings and Quit stay at hand);
//  - the application's desktop entry starts a second instance, which brings the
//    running one's window forward.
// A tray that appears later (a panel started after the application) takes the
// icon without anything to do here.
class StatusItem : public QObject {
    Q_OBJECT

public:
    explicit StatusItem(QObject* parent = nullptr);
    // Leaves the tray.
    ~StatusItem() override;

    static bool isSystemTrayAvailable();

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    Image image() const { return m_image; }
    void setImage(const Image& image);

    // The item owns the menu from now on.
    void setMenu(QMenu* menu);
    QMenu* menu() const { return m_menu; }
    // Runs every time just before the menu opens.
    void setMenuWillOpen(std::function<void(QMenu*)> handler);

    // Puts the item into the tray (or keeps it ready for a tray to come).
    void show();
    void hide();
    bool isVisible() const;

    // What a click does: opens the menu at the given point of the screen.
    void popUpMenu(const QPoint& globalPosition);

    QSystemTrayIcon* trayIcon() const { return m_tray; }

private:
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<QMenu> m_menu;
    QString m_title;
    Image m_image;
    std::function<void(QMenu*)> m_menuWillOpen;
};

} // namespace platform
