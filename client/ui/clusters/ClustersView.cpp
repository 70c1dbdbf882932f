/*
 * Fills just the rectangle each paint event reports with the named colour "Background2", looked up
 * afresh at every paint.
 */
#include "ClustersView.h"

#include "NamedColor.h"

#include <QPainter>
#include <QPaintEvent>

ClustersView::ClustersView(QWidget* parent)
    : QWidget(parent) {}

void ClustersView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), platform::NamedColor::named(QStringLiteral("Background2")));
}
