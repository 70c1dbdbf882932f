/*
 * Paints and measures one row of the language list. The text goes through DropDownButton::menuText
 * in both paint and sizeHint, so the width asked for belongs to the text that is drawn, and the
 * row looks like the button's title.
 */
#include "LanguageCell.h"

#include "NamedColor.h"
#include "settings/DropDownButton.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace {

const int TextInset = 12;

} // namespace

LanguageCell::LanguageCell(QObject* parent)
    : QStyledItemDelegate(parent) {}

void LanguageCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    // The view uses the same painter for its other rows, so the font, pen and antialiasing set
    // here must not leak out.
    painter->save();
    const bool lit = option.state & (QStyle::State_MouseOver | QStyle::State_Selected);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The arrow keys can move the current index without selecting it, so State_Selected alone
    // would not show where the keyboard is. The mark needs the view's focus and goes when the list
    // loses it.
    const bool keyboardOn = view && view->hasFocus() && view->currentIndex() == index;
    if (lit || keyboardOn) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(option.rect), 4, 4);
        painter->fillPath(path, platform::NamedColor::named(QStringLiteral("SelectionBackground")));
    }
    const QRect textArea = option.rect.adjusted(TextInset, 0, -TextInset, 0);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::Text));
    const QString text = DropDownButton::menuText(index.data(Qt::DisplayRole).toString());
    painter->drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, textArea.width()));
    painter->restore();
}

QSize LanguageCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString text = DropDownButton::menuText(index.data(Qt::DisplayRole).toString());
    // Takes the inset on both sides, as paint does: a 60 pixel name needs 84. The height does not
    // depend on the font.
    return QSize(option.fontMetrics.horizontalAdvance(text) + 2 * TextInset, RowHeight);
}
