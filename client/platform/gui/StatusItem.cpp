/*
 * Ties a tray icon to a menu that it owns. Clicks on the icon and direct calls meet in
 * popUpMenu(), and the hook hangs on the menu's own aboutToShow signal, so it also runs when the
 * tray opens the menu by itself. The menu is held by a guarded pointer, so a click after its
 * deletion does nothing.
 */
#include "StatusItem.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace platform {

StatusItem::StatusItem(QObject* parent)
    : QObject(parent)
    , m_tray(new QSystemTrayIcon(this)) {
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A right click opens the context menu by itself.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) {
                    popUpMenu(QCursor::pos());
                }
            });
}

StatusItem::~StatusItem() {
    m_tray->hide();
    // QSystemTrayIcon does not own its context menu, so it has to be deleted here.
    delete m_menu;
}

bool StatusItem::isSystemTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::setTitle(const QString& title) {
    m_title = title;
    m_tray->setToolTip(title);
}

void StatusItem::setImage(const Image& image) {
    m_image = image;
    m_tray->setIcon(image.icon());
}

void StatusItem::setMenu(QMenu* menu) {
    if (m_menu == menu) {
        return;
    }
    delete m_menu;
    m_menu = menu;
    m_tray->setContextMenu(menu);
    if (menu) {
        // The hook is read when the menu opens, so setMenuWillOpen() may come before or after
        // setMenu().
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            if (m_menuWillOpen) {
                m_menuWillOpen(menu);
            }
        });
    }
}

void StatusItem::setMenuWillOpen(std::function<void(QMenu*)> handler) {
    m_menuWillOpen = std::move(handler);
}

void StatusItem::show() {
    m_tray->show();
}

void StatusItem::hide() {
    m_tray->hide();
}

bool StatusItem::isVisible() const {
    return m_tray->isVisible();
}

void StatusItem::popUpMenu(const QPoint& globalPosition) {
    if (m_menu) {
        m_menu->popup(globalPosition);
    }
}

} // namespace platform
