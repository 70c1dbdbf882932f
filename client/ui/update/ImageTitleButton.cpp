#include "ImageTitleButton.h"

#include "AutosizeFontTextFieldCell.h"
#include "NamedColor.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

ImageTitleButton::ImageTitleButton(QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void ImageTitleButton::setImageName(const QString& name) {
    m_image = platform::Image::named(name);
    update();
}

QFont ImageTitleButton::titleFont() const {
    QFont fitted = font();
    fitted.setPointSizeF(AutosizeFontTextFieldCell::fittedPointSize(
        text(), font(), qMax(1, width() - 2 * TitleMargin)));
    return fitted;
}

QSize ImageTitleButton::sizeHint() const {
    const int titleWidth = fontMetrics().horizontalAdvance(text()) + 2 * TitleMargin;
    return QSize(qMax(96, titleWidth), 34);
}

void ImageTitleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    if (!m_image.isNull()) {
        m_image.paint(&painter, QRectF(rect()));
    }
    if (isDown()) {
        const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 50));
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    }
    painter.setFont(titleFont());
    painter.setPen(platform::NamedColor::named(QStringLiteral("Text")));
    painter.drawText(rect().adjusted(TitleMargin, 0, -TitleMargin, 0), Qt::AlignCenter, text());
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
