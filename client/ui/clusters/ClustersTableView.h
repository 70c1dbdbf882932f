#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>

class ClusterCellView;
class ClusterTableRow;

// The one-column table of the country list: one row view per row, each showing
// the cell that the data source hands out for it. Cells are made for the rows
// on screen (after a reload, at the next turn of the main loop) and on
// request; a reload hands every cell and row back for reuse.
// At most one row is selected: a click on a row, the arrow keys or a call
// select it, a click below the last row clears it, and the data source hears of
// every change at once, also of one made by a call. A reload leaves no row
// selected without telling the source: its rows may show other countries.
class ClustersTableView : public QScrollArea {
    Q_OBJECT
    Q_PROPERTY(int rowHeight READ rowHeight WRITE setRowHeight)
    Q_PROPERTY(QString placeholderText READ placeholderText WRITE setPlaceholderText)

public:
    class DataSource {
    public:
        virtual ~DataSource() = default;
        virtual int numberOfRowsInTableView(ClustersTableView* table) = 0;
        virtual ClusterCellView* tableViewViewForRow(ClustersTableView* table, int row) = 0;
        virtual ClusterTableRow* tableViewRowViewForRow(ClustersTableView* table, int row) = 0;
        virtual bool tableViewShouldSelectRow(ClustersTableView* table, int row) = 0;
        virtual void tableViewSelectionDidChange(ClustersTableView* table) = 0;
    };

    explicit ClustersTableView(QWidget* parent = nullptr);
    ~ClustersTableView() override;

    DataSource* dataSource() const { return m_dataSource; }
    // Not owned; the table is empty until the next reload.
    void setDataSource(DataSource* source);

    void reloadData();
    int numberOfRows() const { return m_rows.size(); }

    // -1 when no row is selected.
    int selectedRow() const { return m_selectedRow; }
    // Makes the row the only selected one; nothing happens for a row the table
    // does not have or the source does not let select.
    void selectRow(int row);
    void deselectAll();

    // The row's cell; with makeIfNecessary a row without one gets it from the
    // data source. Null for a row the table does not have.
    ClusterCellView* viewAtRow(int row, bool makeIfNecessary);
    ClusterTableRow* rowViewAtRow(int row) const;
    int rowForView(const QWidget* rowView) const;
    // The row under a point of the viewport, -1 below the last row.
    int rowAtPoint(const QPoint& viewportPoint) const;
    // The row's rectangle in the viewport.
    QRect rectOfRow(int row) const;
    void scrollRowToVisible(int row);

    // A cell that waits for reuse, else a new one for the cell identifier;
    // null for an identifier the table does not know.
    ClusterCellView* makeViewWithIdentifier(const QString& identifier);
    // A row view that waits for reuse; null when there is none.
    ClusterTableRow* makeRowViewWithIdentifier(const QString& identifier);

    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);
    // Shown in the middle of an empty table.
    QString placeholderText() const { return m_placeholderText; }
    void setPlaceholderText(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutRows(bool loadCells = true);
    void loadVisibleCells();
    void setSelection(int row);
    void announceSelection();
    void recycleAll();

    DataSource* m_dataSource = nullptr;
    QWidget* m_content = nullptr;
    QList<ClusterTableRow*> m_rows;
    QList<ClusterCellView*> m_cells; // per row; null until made
    QList<ClusterCellView*> m_reusableCells;
    QList<ClusterTableRow*> m_reusableRows;
    int m_selectedRow = -1;
    int m_rowHeight = 40;
    bool m_cellLoadPending = false;
    QString m_placeholderText;
};
