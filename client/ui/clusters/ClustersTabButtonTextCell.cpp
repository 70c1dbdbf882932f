/*
 * Paints a push button by hand: paintEvent draws the title, the underline and the focus ring
 * without calling QPushButton's own painting. Each paint asks titleLayout for the font and the
 * lines, and no layout is cached, so a new text, font or size needs no invalidation. titleLayout
 * goes through three stages: one slightly smaller line, two wrapped lines, and last a line cut
 * with an ellipsis. The size hints measure with the button's own font instead, so they do not
 * depend on the current width.
 */
#include "ClustersTabButtonTextCell.h"

#include "Appearance.h"
#include "AutosizeFontTextFieldCell.h"
#include "NamedColor.h"

#include <QPainter>

namespace {
const int kPadding = 6;
const int kUnderline = 2;
// In points: with the constructor's 9.5 a single line may go down to 8.0 before two lines are
// tried.
const qreal kShrinkBeforeWrapping = 1.5;

// The words in lines no wider than `width`; empty when a word alone is wider.
QStringList wrapped(const QString& text, const QFontMetricsF& metrics, qreal width) {
    QStringList lines;
    // Greedy filling: a word joins the last line while the result fits, else it opens a new line.
    // The first word has no line to join, so `joined` is empty and unused for it.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (metrics.horizontalAdvance(word) > width) {
            return QStringList();
        }
        const QString joined = lines.isEmpty() ? QString() : lines.last() + QLatin1Char(' ') + word;
        if (!lines.isEmpty() && metrics.horizontalAdvance(joined) <= width) {
            lines.last() = joined;
        } else {
            lines.append(word);
        }
    }
    return lines;
}
} // namespace

ClustersTabButtonTextCell::ClustersTabButtonTextCell(QWidget* parent)
    : QPushButton(parent) {
    setFont(platform::Appearance::font(9.5, QFont::Medium));
    setCheckable(true);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave; paintEvent picks the hover colour from underMouse() and
    // needs that repaint.
    setAttribute(Qt::WA_Hover);
    // Keyboard users reach the tabs; a click leaves no focus ring behind.
    setFocusPolicy(Qt::TabFocus);
}

QRect ClustersTabButtonTextCell::titleRectForBounds(const QRect& bounds) const {
    return bounds.adjusted(kPadding, 0, -kPadding, -kUnderline);
}

QFont ClustersTabButtonTextCell::fontOfSize(qreal points) const {
    QFont sized = font();
    sized.setPointSizeF(points);
    return sized;
}

ClustersTabButtonTextCell::TitleLayout ClustersTabButtonTextCell::titleLayout() const {
    const QRect area = titleRectForBounds(rect());
    const qreal base = pointSizeOf(font());
    // One line, a little smaller if need be.
    const qreal single = AutosizeFontTextFieldCell::fittedPointSize(
        text(), font(), area.width(), qMax(SmallestPointSize, base - kShrinkBeforeWrapping));
    const QFont singleFont = fontOfSize(single);
    // The fitted size has a floor, so the text can still be too wide there and is measured again.
    if (QFontMetricsF(singleFont).horizontalAdvance(text()) <= area.width()) {
        return {singleFont, {text()}};
    }
    // Two lines, from the button's own size down.
    for (qreal points = base; points >= SmallestPointSize; points -= 0.5) {
        // Wrapping frees width, so the search starts over at the full size: 9.5, 9.0, 8.5, 8.0,
        // 7.5 with the constructor's font. The first size whose lines fit both width and height is
        // the largest that does.
        const QFont candidate = fontOfSize(points);
        const QFontMetricsF metrics(candidate);
        const QStringList lines = wrapped(text(), metrics, area.width());
        if (!lines.isEmpty() && lines.size() <= 2 &&
            lines.size() * metrics.lineSpacing() <= area.height()) {
            return {candidate, lines};
        }
    }
    const QFont smallest = fontOfSize(SmallestPointSize);
    return {smallest, {QFontMetrics(smallest).elidedText(text(), Qt::ElideRight, area.width())}};
}

QSize ClustersTabButtonTextCell::sizeHint() const {
    const QSize title = fontMetrics().size(Qt::TextSingleLine, text());
    return QSize(title.width() + 2 * kPadding, qMax(34, title.height() + 14));
}

QSize ClustersTabButtonTextCell::minimumSizeHint() const {
    // The narrowest the title gets at the button's own size: one line, or two
    // split at the best word.
    const QFontMetrics metrics(font());
    const QStringList words = text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int narrowest = metrics.horizontalAdvance(text());
    // A split is as wide as its wider half, and the narrowest split wins. Words of 20, 50 and 30
    // pixels with spaces of 5 give max(20, 85) = 85 and max(75, 30) = 75, so the result is 75.
    for (int split = 1; split < words.size(); ++split) {
        const int first = metrics.horizontalAdvance(words.mid(0, split).join(QLatin1Char(' ')));
        const int second = metrics.horizontalAdvance(words.mid(split).join(QLatin1Char(' ')));
        narrowest = qMin(narrowest, qMax(first, second));
    }
    return QSize(narrowest + 2 * kPadding + 2, sizeHint().height());
}

void ClustersTabButtonTextCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    QColor title =
        platform::NamedColor::named(on ? QStringLiteral("Text") : QStringLiteral("SecondaryText"));
    if (!on && underMouse()) {
        title = title.lighter(125);
    }
    const TitleLayout layout = titleLayout();
    const QFontMetrics metrics(layout.font);
    const QRect area = titleRectForBounds(rect());
    painter.setPen(title);
    painter.setFont(layout.font);
    const int height = layout.lines.size() * metrics.lineSpacing();
    int y = area.top() + (area.height() - height) / 2;
    int widest = 0;
    for (const QString& line : layout.lines) {
        painter.drawText(QRect(area.left(), y, area.width(), metrics.lineSpacing()),
                         Qt::AlignCenter | Qt::TextSingleLine, line);
        widest = qMax(widest, metrics.horizontalAdvance(line));
        y += metrics.lineSpacing();
    }
    if (on) {
        // The bar reaches 4 pixels past the widest line on each side and still fits the button: at
        // a width of 100 the title area is 88, so the bar is at most 96.
        QRect bar(0, this->height() - kUnderline, qMin(area.width(), widest) + 8, kUnderline);
        bar.moveLeft((width() - bar.width()) / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(platform::NamedColor::named(QStringLiteral("Accent")));
        painter.drawRoundedRect(bar, 1, 1);
    }
    if (hasFocus()) {
        painter.setPen(QPen(platform::NamedColor::named(QStringLiteral("Accent")), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }
}
