/*
 * Moves the window with the pointer: a press records its position in window coordinates, and later
 * moves shift the window by the distance from that point.
 */
#include "SplashImage.h"

#include <QMouseEvent>

SplashImage::SplashImage(QWidget* parent)
    : platform::ImageView(parent) {}

void SplashImage::mousePressEvent(QMouseEvent* event) {
    m_initialLocation = event->windowPos();
    const QRect frameInWindow(mapTo(window(), QPoint(0, 0)), size());
    if (frameInWindow.contains(m_initialLocation.toPoint())) {
        m_mouseDownInTitle = true;
    }
    // Accepting keeps the press from travelling on to the parent.
    event->accept();
}

void SplashImage::mouseMoveEvent(QMouseEvent* event) {
    if (!m_mouseDownInTitle) {
        return;
    }
    // The press point stays under the pointer: the window follows the drag.
    const QPointF delta = event->windowPos() - m_initialLocation;
    window()->move(window()->pos() + delta.toPoint());
}
