#pragma once

#include <QWidget>

class ClusterCellView;

// The row view of the country tables: holds the row's cell and paints the
// selected row.
class ClusterTableRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)

public:
    static const QString Identifier; // "ClustersTableRow"

    explicit ClusterTableRow(QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    ClusterCellView* cellView() const { return m_cellView; }
    // The row shows the cell over its whole bounds; null takes the cell out.
    void setCellView(ClusterCellView* cell);

    virtual void drawSelectionInRect(QPainter* painter, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_selected = false;
    ClusterCellView* m_cellView = nullptr;
};
