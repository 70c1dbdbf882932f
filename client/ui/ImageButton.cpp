/*
 * Paints a button in layers: the stretched image, a shade while it is pressed, the title, and the
 * focus frame on top. The title's font is worked out afresh at each paint from the present width,
 * so resizing or a new text needs no stored state to be updated.
 */
#include "ImageButton.h"

#include "AutosizeFontTextFieldCell.h"
#include "NamedColor.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

ImageButton::ImageButton(QWidget* parent)
    : ImageButton(TitleMargin, parent) {}

ImageButton::ImageButton(int titleMargin, QWidget* parent)
    : QAbstractButton(parent)
    , m_titleMargin(titleMargin) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void ImageButton::setImageName(const QString& name) {
    m_image = platform::Image::named(name);
    update();
}

QFont ImageButton::titleFont() const {
    QFont fitted = font();
    // A button 180 wide with margins of 14 leaves 152 for the title. One narrower than its two
    // margins still passes a width of 1, which shrinks the title towards the minimum size.
    const qreal points = AutosizeFontTextFieldCell::fittedPointSize(
        text(), font(), qMax(1, width() - 2 * m_titleMargin));
    fitted.setPointSizeF(points);
    return fitted;
}

QSize ImageButton::sizeHint() const {
    // Without an image there is no natural size to report, so a fixed one stands in.
    return m_image.isNull() ? QSize(180, 42) : m_image.size();
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled()) {
        // Set before the first layer is drawn, so the image and the title fade alike.
        painter.setOpacity(0.45);
    }
    if (!m_image.isNull()) {
        painter.drawPixmap(rect(), m_image.pixmap(size(), devicePixelRatioF()));
    }
    if (isDown()) {
        // Pressed: the pill a shade darker.
        const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 50));
        // A radius of half the height rounds both ends into half circles.
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    }
    painter.setFont(titleFont());
    painter.setPen(platform::NamedColor::named(QStringLiteral("Text")));
    painter.drawText(rect().adjusted(m_titleMargin, 0, -m_titleMargin, 0), Qt::AlignCenter, text());
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
