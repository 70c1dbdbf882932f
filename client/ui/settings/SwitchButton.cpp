#include "SwitchButton.h"

#include "Image.h"
#include "NamedColor.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QSize SwitchSize(40, 24);

} // namespace

SwitchButton::SwitchButton(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // A click gives no focus: the ring shows only for the keyboard.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchButton::sizeHint() const {
    return SwitchSize;
}

QSize SwitchButton::minimumSizeHint() const {
    return SwitchSize;
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    QRectF target(QPointF(0, 0), QSizeF(SwitchSize));
    target.moveCenter(QRectF(rect()).center());
    const platform::Image image = platform::Image::named(
        isChecked() ? QStringLiteral("switch_on") : QStringLiteral("switch_off"));
    image.paint(&painter, target);
    if (hasFocus()) {
        // The track of the images is a 38 x 20 pill one point inside the image.
        QPainterPath ring;
        ring.addRoundedRect(target.adjusted(0, 1, 0, -1), 11, 11);
        painter.setOpacity(1.0);
        painter.setPen(QPen(platform::NamedColor::named(QStringLiteral("Link")), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ring);
    }
}
