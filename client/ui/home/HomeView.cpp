/*
 * Turns mouse presses on the home background into notifications: a left press asks the pop-ups to
 * close, and HomeVC answers for its two sheets. Nothing here knows whether a pop-up is open, so
 * the requests go out on every left press.
 */
#include "HomeView.h"

#include "Log.h"
#include "NotificationCenter.h"

#include <QMouseEvent>

HomeView::HomeView(QWidget* parent)
    : QWidget(parent) {}

void HomeView::closePopups() {
    platform::NotificationCenter* center = platform::NotificationCenter::defaultCenter();
    center->post(QStringLiteral("NT_HIDE_ABOUT"));
    center->post(QStringLiteral("NT_HIDE_CONTEXT"));
    center->post(QStringLiteral("NT_HIDE_UPDATE"));
}

void HomeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        platform::Log::plain(QStringLiteral("|HomeView| rightMouseDown"));
        // Not taken: the window may offer its menu.
        event->ignore();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        platform::Log::plain(QStringLiteral("|HomeView| mouseDown"));
        closePopups();
    }
    // Middle and other buttons are also accepted, so they stop here with no effect instead of
    // passing to the parent widget.
    event->accept();
}
