/*
 * Draws a drop-down button by hand: a rounded field, the arrow image at the right and the title,
 * cut with an ellipsis, in the space left over. The enter and leave events keep the hover flag
 * that paintEvent reads for the border colour. The size hints and paintEvent share the same
 * insets, so a change to one has to be matched in the other.
 */
#include "DropDownButton.h"

#include "Image.h"
#include "NamedColor.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const int Height = 30;
const int TextInset = 12;
const int ArrowSize = 20;
const int ArrowInset = 6;

QColor named(const char* name) {
    return platform::NamedColor::named(QString::fromLatin1(name));
}

} // namespace

DropDownButton::DropDownButton(QWidget* parent)
    : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QString DropDownButton::menuText(const QString& text) {
    // Half of a surrogate pair is not a character of its own, so such a text is left untouched.
    if (text.isEmpty() || text.at(0).isSurrogate()) {
        return text;
    }
    return text.at(0).toUpper() + text.mid(1);
}

QSize DropDownButton::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(menuText(text()));
    // A 100 pixel title asks for 12 + 100 + 8 + 20 + 6 = 146. paintEvent then leaves the text 146
    // - 42 = 104 pixels, so at this width nothing is cut.
    return QSize(TextInset + textWidth + 8 + ArrowSize + ArrowInset, Height);
}

QSize DropDownButton::minimumSizeHint() const {
    // Leaves the title out, so a layout may squeeze the button to 38 pixels, below the width of
    // its text.
    return QSize(TextInset + ArrowSize + ArrowInset, Height);
}

void DropDownButton::enterEvent(QEvent* event) {
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void DropDownButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

void DropDownButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 pixel border on whole pixels and inside the widget; on the
    // edge itself it would be blurred and partly clipped.
    const QRectF field = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(field, 6, 6);
    painter.fillPath(path, named(isDown() ? "SelectionBackground" : "Surface"));
    const bool ringed = hasFocus() || m_hovered;
    painter.setPen(QPen(ringed ? named("Link") : named("Border2"), 1));
    painter.drawPath(path);

    const QRect arrow(width() - ArrowInset - ArrowSize, (height() - ArrowSize) / 2, ArrowSize,
                      ArrowSize);
    platform::Image::named(QStringLiteral("arrow_down")).paint(&painter, arrow);

    const QRect textArea(TextInset, 0, arrow.left() - 4 - TextInset, height());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(menuText(text()), Qt::ElideRight, textArea.width()));
}
