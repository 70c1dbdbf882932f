/*
 * Paints a rounded rectangle in two named colours, which are looked up anew at each paint, so the
 * setters only store a value and ask for a repaint.
 */
#include "RoundedBox.h"

#include "NamedColor.h"

#include <QPainter>
#include <QPainterPath>

RoundedBox::RoundedBox(QWidget* parent)
    : QWidget(parent) {}

void RoundedBox::setFillColorName(const QString& name) {
    m_fillColorName = name;
    update();
}

void RoundedBox::setBorderColorName(const QString& name) {
    m_borderColorName = name;
    update();
}

void RoundedBox::setCornerRadius(int radius) {
    m_cornerRadius = qMax(0, radius);
    update();
}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The one-pixel pen is centred on the path: 100 pixels of width give 0.5 to 99.5, so the
    // stroke stays inside.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_cornerRadius,
                        m_cornerRadius);
    const QColor fill = platform::NamedColor::named(m_fillColorName);
    if (fill.isValid()) {
        painter.fillPath(path, fill);
    }
    const QColor border = platform::NamedColor::named(m_borderColorName);
    if (border.isValid()) {
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
    }
}
