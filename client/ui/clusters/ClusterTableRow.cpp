/*
 * Paints the selection background and keeps one cell stretched over the row. The row paints before
 * its child widgets, so the cell appears on top of the background. No layout is involved:
 * setCellView and resizeEvent set the cell's geometry by hand.
 */
#include "ClusterTableRow.h"

#include "ClusterCellView.h"
#include "NamedColor.h"

#include <QPainter>

const QString ClusterTableRow::Identifier = QStringLiteral("ClustersTableRow");

ClusterTableRow::ClusterTableRow(QWidget* parent)
    : QWidget(parent) {}

void ClusterTableRow::setSelected(bool selected) {
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    update();
}

void ClusterTableRow::setCellView(ClusterCellView* cell) {
    if (m_cellView == cell) {
        return;
    }
    m_cellView = cell;
    if (cell) {
        // Qt hides a widget that moves to a new parent, so a cell coming from elsewhere must be
        // shown again.
        cell->setParent(this);
        cell->setGeometry(rect());
    }
}

void ClusterTableRow::drawSelectionInRect(QPainter* painter, const QRect& rect) {
    painter->fillRect(rect, platform::NamedColor::named(QStringLiteral("SelectionBackground")));
}

void ClusterTableRow::paintEvent(QPaintEvent*) {
    if (!m_selected) {
        return;
    }
    QPainter painter(this);
    drawSelectionInRect(&painter, rect());
}

void ClusterTableRow::resizeEvent(QResizeEvent*) {
    if (m_cellView) {
        m_cellView->setGeometry(rect());
    }
}
