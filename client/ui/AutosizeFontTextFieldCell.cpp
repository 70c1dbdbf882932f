/*
 * Fits a label's text to its width by lowering the point size, measuring again after each step.
 * fittedPointSize() does the search, and fittedFont() feeds it the label's inner width. Both
 * textRect() and paintEvent() use that result, so the measured and drawn text agree, and the
 * label's own font stays unchanged.
 */
#include "AutosizeFontTextFieldCell.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

qreal pointSizeOf(const QFont& font) {
    if (font.pointSizeF() > 0) {
        return font.pointSizeF();
    }
    // A font sized in pixels has no point size, so it is converted through the screen's
    // resolution: 16 pixels at 96 dpi make 12 points.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return font.pixelSize() * 72.0 / dpi;
}

AutosizeFontTextFieldCell::AutosizeFontTextFieldCell(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void AutosizeFontTextFieldCell::setMinimumPointSize(qreal points) {
    // At least one step, so the search cannot end at a size of zero or less.
    m_minimumPointSize = qMax(StepPoints, points);
    update();
}

qreal AutosizeFontTextFieldCell::fittedPointSize(const QString& text, const QFont& font,
                                                 qreal width, qreal minimum) {
    QFont current = font;
    // Single precision, as the size is kept by the font descriptor.
    float size = float(pointSizeOf(font));
    current.setPointSizeF(size);
    qreal textWidth = QFontMetricsF(current).size(0, text).width();
    // The next size is tested before it is taken: with a minimum of 4, a step that would give 3.95
    // is refused. A font already below the minimum is therefore left at its own size, even when
    // the text is too wide.
    while (textWidth > width && size - float(StepPoints) >= float(minimum)) {
        size -= float(StepPoints);
        current.setPointSizeF(size);
        textWidth = QFontMetricsF(current).size(0, text).width();
    }
    return size;
}

QFont AutosizeFontTextFieldCell::fittedFont() const {
    QFont fitted = font();
    fitted.setPointSizeF(
        fittedPointSize(text(), font(), contentsRect().width() - 2 * margin(), m_minimumPointSize));
    return fitted;
}

QRectF AutosizeFontTextFieldCell::textRect() const {
    const QRectF frame = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Measured with the fitted font, so text that has shrunk is still centred in the frame.
    const qreal height = QFontMetricsF(fittedFont()).size(0, text()).height();
    return QRectF(frame.x(), frame.y() + (frame.height() - height) / 2, frame.width(), height);
}

void AutosizeFontTextFieldCell::paintEvent(QPaintEvent*) {
    if (text().isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setFont(fittedFont());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    painter.drawText(textRect(), int(horizontal | Qt::AlignVCenter), text());
}
