#pragma once

#include <QTableView>

// The table of the language list: one column, no headers or grid. A click
// selects a row; the arrow keys only move the keyboard's place, and Return,
// Enter or Space select the row there, so that walking the list picks nothing;
// typing moves the keyboard's place to the next row whose text begins so.
// Escape asks for the list to close.
class LanguageTableView : public QTableView {
    Q_OBJECT
public:
    explicit LanguageTableView(QWidget* parent = nullptr);

    void keyboardSearch(const QString& search) override;

Q_SIGNALS:
    void escapePressed();

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void keyPressEvent(QKeyEvent* event) override;
};
