#pragma once

#include <QStyledItemDelegate>

// The look of one row of the language list: the language's shown name on the
// list's surface, lit while the pointer is over it or the keyboard is on it.
class LanguageCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RowHeight = 28;

    explicit LanguageCell(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
