/*
 * Shows a column of equally high rows in a scroll area and fills them with cells on demand. m_rows
 * and m_cells run in parallel, one entry per row, and what a reload takes out of them waits in two
 * pools for reuse. reloadData builds the rows at once but leaves the cells to a queued call;
 * scrolling, resizing and viewAtRow fill in the rest. Clicks, keys and calls all change the
 * selection through setSelection, which informs the data source synchronously, so the source may
 * call back into the table.
 */
#include "ClustersTableView.h"

#include "ClusterCellView.h"
#include "ClustersAccessible.h"
#include "ClusterTableRow.h"
#include "MainQueue.h"
#include "NamedColor.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

ClustersTableView::ClustersTableView(QWidget* parent)
    : QScrollArea(parent)
    , m_content(new QWidget) {
    ClustersAccessible::install();
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // layoutRows sizes the content itself, from the number of rows; a resizable widget would be
    // stretched by the scroll area.
    setWidgetResizable(false);
    // The list's own background shows through.
    m_content->resize(0, 0);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns the content's background filling on.
    m_content->setAutoFillBackground(false);
    const QColor handle = platform::NamedColor::named(QStringLiteral("Border2"));
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 2px;"
                       " min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       " { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: transparent; }")
            .arg(handle.name(QColor::HexArgb)));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ClustersTableView::loadVisibleCells);
}

ClustersTableView::~ClustersTableView() = default;

void ClustersTableView::setDataSource(DataSource* source) {
    m_dataSource = source;
}

void ClustersTableView::recycleAll() {
    for (int row = 0; row < m_rows.size(); ++row) {
        ClusterTableRow* rowView = m_rows.at(row);
        // The row lets go of its cell before the cell moves back under m_content, so that the two
        // can be reused separately. Nothing is deleted here; both go to the pools hidden.
        rowView->setCellView(nullptr);
        rowView->hide();
        m_reusableRows.append(rowView);
        if (ClusterCellView* cell = m_cells.at(row)) {
            cell->hide();
            cell->setParent(m_content);
            m_reusableCells.append(cell);
        }
    }
    m_rows.clear();
    m_cells.clear();
}

void ClustersTableView::reloadData() {
    recycleAll();
    // The rows may show other countries now: no row stays selected, and the
    // callers choose again.
    m_selectedRow = -1;
    const int count = m_dataSource ? qMax(0, m_dataSource->numberOfRowsInTableView(this)) : 0;
    for (int row = 0; row < count; ++row) {
        ClusterTableRow* rowView = m_dataSource->tableViewRowViewForRow(this, row);
        if (!rowView) {
            rowView = new ClusterTableRow;
        }
        // A view must not be in use and in the pool at once, or a later request would hand it out
        // a second time. This covers a source that returns a pooled view without taking it out.
        m_reusableRows.removeOne(rowView);
        rowView->setParent(m_content);
        // A reused row can still carry the highlight of its former place.
        rowView->setSelected(false);
        rowView->show();
        m_rows.append(rowView);
        // Keeps m_cells as long as m_rows; both are indexed by the same row.
        m_cells.append(nullptr);
    }
    layoutRows(false);
    viewport()->update();
    // The cells on screen are made at the next turn of the main loop, so that
    // they show what the caller sets on the countries after the reload.
    if (!m_cellLoadPending) {
        // Several reloads within one turn share a single queued call. The QPointer covers a table
        // destroyed before that call runs.
        m_cellLoadPending = true;
        QPointer<ClustersTableView> self(this);
        platform::MainQueue::async([self] {
            if (self) {
                self->m_cellLoadPending = false;
                self->loadVisibleCells();
            }
        });
    }
}

void ClustersTableView::layoutRows(bool loadCells) {
    const int width = viewport()->width();
    m_content->resize(width, m_rows.size() * m_rowHeight);
    for (int row = 0; row < m_rows.size(); ++row) {
        m_rows.at(row)->setGeometry(0, row * m_rowHeight, width, m_rowHeight);
    }
    // While a load is queued, a resize only moves the rows; loading now would show the countries
    // before the caller has finished with them.
    if (loadCells && !m_cellLoadPending) {
        loadVisibleCells();
    }
}

void ClustersTableView::loadVisibleCells() {
    // The pending flag holds back only this automatic loading; viewAtRow still makes a cell on
    // request.
    if (m_cellLoadPending) {
        return;
    }
    const int height = viewport()->height();
    if (m_rows.isEmpty() || height <= 0) {
        return;
    }
    const int top = verticalScrollBar()->value();
    const int first = qMax(0, top / m_rowHeight);
    // The last visible pixel is top + height - 1. With rows of 40, top 60 and height 200 that is
    // pixel 259, so rows 1 to 6 are loaded. Without the - 1, an unscrolled view of 200 would also
    // load row 5, which starts just below it.
    const int last = qMin(m_rows.size() - 1, (top + height - 1) / m_rowHeight);
    for (int row = first; row <= last; ++row) {
        viewAtRow(row, true);
    }
}

void ClustersTableView::selectRow(int row) {
    // Selecting the selected row again is silent, which also ends the recursion when a callback
    // selects the same row. After a reload the row is -1, so the same row is reported anew.
    if (row < 0 || row >= m_rows.size() || row == m_selectedRow) {
        return;
    }
    if (m_dataSource && !m_dataSource->tableViewShouldSelectRow(this, row)) {
        return;
    }
    setSelection(row);
}

void ClustersTableView::deselectAll() {
    if (m_selectedRow < 0) {
        return;
    }
    setSelection(-1);
}

void ClustersTableView::setSelection(int row) {
    if (m_selectedRow >= 0 && m_selectedRow < m_rows.size()) {
        m_rows.at(m_selectedRow)->setSelected(false);
    }
    // Row highlight and m_selectedRow are updated before the source is told, because its callback
    // may read selectedRow or select another row. The call to the source stays last, so nothing
    // here works on outdated values afterwards.
    m_selectedRow = row;
    if (row >= 0) {
        m_rows.at(row)->setSelected(true);
    }
    announceSelection();
    if (m_dataSource) {
        m_dataSource->tableViewSelectionDidChange(this);
    }
}

void ClustersTableView::announceSelection() {
    if (!QAccessible::isActive()) {
        return;
    }
    if (m_selectedRow < 0) {
        QAccessibleEvent event(this, QAccessible::SelectionRemove);
        QAccessible::updateAccessibility(&event);
        return;
    }
    QAccessibleEvent event(m_rows.at(m_selectedRow), QAccessible::Selection);
    QAccessible::updateAccessibility(&event);
    // The keyboard focus sits on the table, so the reader gets a focus event for the row to follow
    // the selection.
    if (hasFocus()) {
        QAccessibleEvent focus(m_rows.at(m_selectedRow), QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

ClusterCellView* ClustersTableView::viewAtRow(int row, bool makeIfNecessary) {
    if (row < 0 || row >= m_rows.size()) {
        return nullptr;
    }
    if (m_cells.at(row) || !makeIfNecessary || !m_dataSource) {
        return m_cells.at(row);
    }
    ClusterCellView* cell = m_dataSource->tableViewViewForRow(this, row);
    // The source may have reloaded the table meanwhile.
    if (!cell || row >= m_rows.size()) {
        return nullptr;
    }
    // Same rule as for rows: a cell in use must not stay in the pool.
    m_reusableCells.removeOne(cell);
    m_cells[row] = cell;
    m_rows.at(row)->setCellView(cell);
    cell->show();
    return cell;
}

ClusterTableRow* ClustersTableView::rowViewAtRow(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int ClustersTableView::rowForView(const QWidget* rowView) const {
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row) == rowView) {
            return row;
        }
    }
    return -1;
}

int ClustersTableView::rowAtPoint(const QPoint& viewportPoint) const {
    const QPoint point = m_content->mapFrom(viewport(), viewportPoint);
    // The sign is tested before dividing, since -5 / 40 is 0 in C++ and would hit row 0.
    if (point.y() < 0 || point.x() < 0 || point.x() >= m_content->width()) {
        return -1;
    }
    const int row = point.y() / m_rowHeight;
    return row < m_rows.size() ? row : -1;
}

QRect ClustersTableView::rectOfRow(int row) const {
    if (row < 0 || row >= m_rows.size()) {
        return QRect();
    }
    const QRect inContent = m_rows.at(row)->geometry();
    // Moves with scrolling and may lie outside the viewport: row 0 after scrolling 100 pixels has
    // its top at -100.
    return QRect(m_content->mapTo(viewport(), inContent.topLeft()), inContent.size());
}

void ClustersTableView::scrollRowToVisible(int row) {
    if (row < 0 || row >= m_rows.size()) {
        return;
    }
    // Aims at the row's middle with half a row as margin, so the whole row comes into view: row 5
    // at height 40 gives y 220 and margin 20, the span 200 to 240.
    ensureVisible(0, row * m_rowHeight + m_rowHeight / 2, 0, m_rowHeight / 2);
}

ClusterCellView* ClustersTableView::makeViewWithIdentifier(const QString& identifier) {
    for (int i = 0; i < m_reusableCells.size(); ++i) {
        if (m_reusableCells.at(i)->objectName() == identifier) {
            return m_reusableCells.takeAt(i);
        }
    }
    if (identifier != ClusterCellView::Identifier) {
        return nullptr;
    }
    // The content widget owns the new cell. It stays hidden until viewAtRow has put it into a row.
    auto* cell = new ClusterCellView(m_content);
    cell->hide();
    return cell;
}

ClusterTableRow* ClustersTableView::makeRowViewWithIdentifier(const QString& identifier) {
    for (int i = 0; i < m_reusableRows.size(); ++i) {
        if (m_reusableRows.at(i)->objectName() == identifier) {
            return m_reusableRows.takeAt(i);
        }
    }
    return nullptr;
}

void ClustersTableView::setRowHeight(int height) {
    // The height is a divisor in the row calculations, so it must not reach 0.
    m_rowHeight = qMax(1, height);
    layoutRows();
}

void ClustersTableView::setPlaceholderText(const QString& text) {
    m_placeholderText = text;
    viewport()->update();
}

void ClustersTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QScrollArea::mousePressEvent(event);
        return;
    }
    // Focus comes before the selection, because announceSelection sends the row's focus event only
    // if the table has focus.
    setFocus(Qt::MouseFocusReason);
    const int row = rowAtPoint(event->pos());
    if (row >= 0) {
        selectRow(row);
    } else {
        deselectAll();
    }
    event->accept();
}

void ClustersTableView::keyPressEvent(QKeyEvent* event) {
    const int count = m_rows.size();
    if (count == 0) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    // One row less than fits, so a row of the old page stays in view: a viewport of 200 with rows
    // of 40 moves by 4. The qMax keeps a very low table moving by one row.
    const int page = qMax(1, viewport()->height() / m_rowHeight - 1);
    const int current = m_selectedRow;
    int row = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        row = current < 0 ? 0 : qMax(0, current - 1);
        break;
    case Qt::Key_Down:
        row = current < 0 ? 0 : qMin(count - 1, current + 1);
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = count - 1;
        break;
    case Qt::Key_PageUp:
        row = current < 0 ? 0 : qMax(0, current - page);
        break;
    case Qt::Key_PageDown:
        row = current < 0 ? 0 : qMin(count - 1, current + page);
        break;
    default:
        QScrollArea::keyPressEvent(event);
        return;
    }
    selectRow(row);
    // Runs even if the selection did not change, so End brings the last row back into view when it
    // is selected but scrolled away.
    scrollRowToVisible(row);
    event->accept();
}

void ClustersTableView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutRows();
}

void ClustersTableView::paintEvent(QPaintEvent* event) {
    QScrollArea::paintEvent(event);
    if (!m_rows.isEmpty() || m_placeholderText.isEmpty()) {
        return;
    }
    // A scroll area's paint events belong to its viewport, so the painter must open on that and
    // not on the table.
    QPainter painter(viewport());
    painter.setPen(platform::NamedColor::named(QStringLiteral("SecondaryText")));
    painter.setFont(font());
    painter.drawText(viewport()->rect().adjusted(20, 12, -20, -12),
                     int(Qt::AlignCenter | Qt::TextWordWrap), m_placeholderText);
}
