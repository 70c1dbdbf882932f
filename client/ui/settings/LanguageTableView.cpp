/*
 * Sets up a bare list-like table and separates moving through it from choosing in it. Key presses
 * move the current index, while selectionCommand decides whether a key may also change the
 * selection. Whoever listens to the selection model therefore hears of a choice, not of each step
 * on the way.
 */
#include "LanguageTableView.h"

#include "settings/LanguageCell.h"

#include <QHeaderView>
#include <QKeyEvent>

LanguageTableView::LanguageTableView(QWidget* parent)
    : QTableView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    // Hover and mouse tracking make the view repaint rows as the pointer moves with no button
    // held; the cell's lit look depends on it.
    viewport()->setAttribute(Qt::WA_Hover);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The section size sets the row's height here, so it has to agree with the height LanguageCell
    // reports.
    verticalHeader()->setDefaultSectionSize(LanguageCell::RowHeight);
    setFocusPolicy(Qt::StrongFocus);
    // The rows lie on the list's own rounded surface.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
}

QItemSelectionModel::SelectionFlags LanguageTableView::selectionCommand(const QModelIndex& index,
                                                                        const QEvent* event) const {
    // NoUpdate leaves the selection alone while the current index still moves. Space, Return and
    // Enter, like mouse events and calls without an event, get Qt's usual answer for single row
    // selection.
    if (event && event->type() == QEvent::KeyPress) {
        const int key = static_cast<const QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter) {
            return QItemSelectionModel::NoUpdate;
        }
    }
    return QTableView::selectionCommand(index, event);
}

void LanguageTableView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        Q_EMIT escapePressed();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Goes through selectionCommand with the same event, so the key passes the filter there
        // and the whole row is selected. Without a current row the key does nothing, yet is still
        // accepted and does not travel on to a parent widget.
        if (currentIndex().isValid() && selectionModel()) {
            selectionModel()->select(currentIndex(), selectionCommand(currentIndex(), event));
        }
        event->accept();
        return;
    default:
        QTableView::keyPressEvent(event);
    }
}

void LanguageTableView::keyboardSearch(const QString& search) {
    if (!model() || search.isEmpty()) {
        return;
    }
    const int rows = model()->rowCount();
    // Starts after the current row and wraps: with 5 rows and row 3 current the order is 4, 0, 1,
    // 2, 3. Repeating a letter so steps through its matches, and the current row is tried last.
    const int start = currentIndex().isValid() ? currentIndex().row() + 1 : 0;
    for (int step = 0; step < rows; ++step) {
        const QModelIndex index = model()->index((start + step) % rows, 0);
        if (index.data(Qt::DisplayRole).toString().startsWith(search, Qt::CaseInsensitive)) {
            // Moves the current index without selecting, so typing does not switch the language.
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            scrollTo(index);
            viewport()->update();
            return;
        }
    }
}
