/*
 * Lays out and draws label text line by line instead of leaving it to QLabel. paintEvent() gets a
 * vertically centred rectangle from titleRectForBounds(), splits the text with visibleLines() for
 * that rectangle's size, then draws the lines downwards one line spacing apart. The measuring and
 * the splitting both follow the label's word wrap setting, and the setters only store a value and
 * ask for a repaint.
 */
#include "TextFieldCell.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

TextFieldCell::TextFieldCell(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

TextFieldCell::TextFieldCell(const QString& text, QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

void TextFieldCell::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    update();
}

void TextFieldCell::setBackgroundStyle(BackgroundStyle style) {
    m_backgroundStyle = style;
    update();
}

int TextFieldCell::textFlags() const {
    return wordWrap() ? Qt::TextWordWrap : 0;
}

QRect TextFieldCell::platformTitleRect(const QRect& bounds) const {
    // QLabel's indent is negative when unset and then counts as 0. A margin of 2 with an indent of
    // 5 insets the sides by 7 but the top and bottom by 2.
    const int inset = margin() + qMax(0, indent());
    return bounds.adjusted(inset, margin(), -inset, -margin());
}

int TextFieldCell::textHeightForWidth(int width) const {
    if (text().isEmpty()) {
        return 0;
    }
    // The height given is practically unlimited, so only the width shapes the result; it is kept
    // at 1 or more for very narrow bounds.
    return fontMetrics()
        .boundingRect(QRect(0, 0, qMax(1, width), QWIDGETSIZE_MAX), textFlags(), text())
        .height();
}

QRect TextFieldCell::titleRectForBounds(const QRect& bounds) const {
    QRect rect = platformTitleRect(bounds);
    const int textHeight = textHeightForWidth(rect.width());
    if (rect.height() > textHeight) {
        // Text 16 high in bounds 40 high starts 12 below their top. setY() moves only the top edge
        // and so changes the height, which is why the height is set after it.
        rect.setY(bounds.y() + (bounds.height() - textHeight) / 2);
        rect.setHeight(textHeight);
    }
    return rect;
}

QStringList TextFieldCell::visibleLines(const QSize& size) const {
    QStringList lines;
    const QString all = text();
    if (all.isEmpty() || size.width() <= 0) {
        return lines;
    }
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight = metrics.lineSpacing();
    // A height of 40 with a line spacing of 16 gives 2 lines. At least one line is shown even when
    // the rectangle is lower than a line.
    const int fitting = qMax(1, size.height() / qMax(1, lineHeight));
    QString layoutText = all;
    // QTextLayout breaks at a line separator, not at a newline. The swap is one character for one,
    // so the ranges found in the layout text also fit the original text.
    layoutText.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(layoutText, font());
    QTextOption option;
    option.setWrapMode(wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                  : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(size.width());
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    const QChar ellipsis(0x2026);
    for (int i = 0; i < ranges.size() && i < fitting; ++i) {
        // Trimming removes the newline or space at which the line was broken.
        const QString line = all.mid(ranges[i].first, ranges[i].second).trimmed();
        const bool lastShown = i == fitting - 1 || i == ranges.size() - 1;
        if (!lastShown) {
            lines << line;
        } else if (i < ranges.size() - 1) {
            // More text follows out of sight: the last visible line says so.
            QString shown = metrics.elidedText(line, Qt::ElideRight,
                                               size.width() - metrics.horizontalAdvance(ellipsis));
            // Room for the ellipsis was set aside above, so it can be added to a line that was
            // short enough to stay whole; a line already cut has one.
            if (!shown.endsWith(ellipsis)) {
                shown += ellipsis;
            }
            lines << shown;
        } else {
            // This is the end of the text, so it is cut only if it is itself too wide, as a long
            // line without word wrap can be.
            lines << metrics.elidedText(line, Qt::ElideRight, size.width());
        }
    }
    return lines;
}

QColor TextFieldCell::textColor() const {
    if (m_highlighted && m_backgroundStyle == Emphasized) {
        // Comes before the palette lookup, so a disabled label is white here too.
        return Qt::white;
    }
    return palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole());
}

void TextFieldCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(textColor());
    painter.setFont(font());
    const QRect rect = titleRectForBounds(contentsRect());
    const int lineHeight = fontMetrics().lineSpacing();
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    int y = rect.y();
    for (const QString& line : visibleLines(rect.size())) {
        painter.drawText(QRect(rect.x(), y, rect.width(), lineHeight),
                         int(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine, line);
        y += lineHeight;
    }
}
