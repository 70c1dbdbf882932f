/*
 * Paints the pop-up's background by filling the area to be redrawn and then leaving it to
 * drawBorder() to decide whether a border belongs to this redraw.
 */
#include "InfoBackground.h"

#include "NamedColor.h"

#include <QPainter>
#include <QPaintEvent>

using platform::NamedColor;

InfoBackground::InfoBackground(QWidget* parent)
    : QWidget(parent) {}

// For a view of 200 by 100 redrawn in full, this gives x 2, y 2, width 197 and height 97, so the
// border ends at 199 and 99, inside the edge.
QRectF InfoBackground::borderRect(const QRect& dirtyRect) {
    return QRectF(dirtyRect.x() + 2.0, dirtyRect.y() + 2.0, dirtyRect.width() - 3.0,
                  dirtyRect.height() - 3.0);
}

void InfoBackground::drawBorder(QPainter* painter, const QRect& dirtyRect) const {
    if (dirtyRect.height() < height()) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(NamedColor::named(QStringLiteral("InfoBackgroundBorder")), 0.3));
    painter->drawRoundedRect(borderRect(dirtyRect), 2.0, 2.0);
    painter->restore();
}

void InfoBackground::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), NamedColor::named(QStringLiteral("InfoBackground")));
    drawBorder(&painter, event->rect());
}
