/*
 * Fills its whole area with one named colour and accepts presses, releases and double clicks
 * without acting on them, so Qt does not pass them on to the parent.
 */
#include "OverlayView.h"

#include "NamedColor.h"

#include <QMouseEvent>
#include <QPainter>

OverlayView::OverlayView(QWidget* parent)
    : QWidget(parent) {}

void OverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), platform::NamedColor::named(QStringLiteral("LoadingOverlay")));
}

void OverlayView::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void OverlayView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void OverlayView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
