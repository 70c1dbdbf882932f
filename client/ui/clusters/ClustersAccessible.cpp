/*
 * Presents the country table to screen readers as a list, its rows as list items and each row's
 * star as a button. Qt calls interfaceFor for an object, and the interfaces then answer from the
 * live widgets, storing no rows or states of their own. The widgets in between (content widget,
 * viewport and cell) are left out of the tree, so the parent and child methods must skip the same
 * ones.
 */
#include "ClustersAccessible.h"

#include "ClusterCellView.h"
#include "ClustersTableView.h"
#include "ClusterTableRow.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QToolButton>

namespace {

ClustersTableView* tableOfRow(const ClusterTableRow* row) {
    // A row lives in the table's content widget, inside its viewport.
    QWidget* widget = row ? row->parentWidget() : nullptr;
    // Climbs until the table is found. A null row, or one that is not inside a table, ends with
    // null, which the callers check.
    while (widget && !qobject_cast<ClustersTableView*>(widget)) {
        widget = widget->parentWidget();
    }
    return qobject_cast<ClustersTableView*>(widget);
}

// Null when there is no cell; RowAccessible takes that as a row without children.
QAccessibleInterface* starOf(ClusterCellView* cell) {
    return cell ? QAccessible::queryAccessibleInterface(cell->btnFavourite()) : nullptr;
}

class TableAccessible : public QAccessibleWidget {
public:
    explicit TableAccessible(ClustersTableView* table)
        : QAccessibleWidget(table, QAccessible::List) {}

    ClustersTableView* table() const { return static_cast<ClustersTableView*>(widget()); }

    QString text(QAccessible::Text t) const override {
        // An empty table has no rows to read out, so its description gives the placeholder text
        // instead.
        if (t == QAccessible::Description && table()->numberOfRows() == 0) {
            return table()->placeholderText();
        }
        return QAccessibleWidget::text(t);
    }
    // Counts the table's rows, not its child widgets, so an index here is a row number.
    int childCount() const override { return table()->numberOfRows(); }
    QAccessibleInterface* child(int index) const override {
        return QAccessible::queryAccessibleInterface(table()->rowViewAtRow(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? table()->rowForView(qobject_cast<QWidget*>(child->object())) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Accessibility coordinates are screen coordinates. With the viewport's corner at (100,
        // 200), the point (110, 230) becomes (10, 30).
        const QPoint point = table()->viewport()->mapFromGlobal(QPoint(x, y));
        return child(table()->rowAtPoint(point));
    }
};

class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(ClusterTableRow* row)
        : QAccessibleWidget(row, QAccessible::ListItem) {}

    ClusterTableRow* rowView() const { return static_cast<ClusterTableRow*>(widget()); }
    // Asks the table each time instead of keeping a number, which could go out of date; -1 when
    // the row is in no table.
    int row() const {
        ClustersTableView* table = tableOfRow(rowView());
        return table ? table->rowForView(rowView()) : -1;
    }
    // Screen readers reach rows that are not on screen too.
    ClusterCellView* cell() const {
        ClustersTableView* table = tableOfRow(rowView());
        return table ? table->viewAtRow(row(), true) : nullptr;
    }

    // Names the table directly, matching TableAccessible::child; the widget's own parent would be
    // the content widget.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(tableOfRow(rowView()));
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            ClusterCellView* c = cell();
            return c ? c->textField()->text() : QString();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        ClustersTableView* table = tableOfRow(rowView());
        s.selectable = true;
        s.focusable = true;
        s.selected = rowView()->isSelected();
        // Keyboard focus belongs to the table, not to the row widgets, so the selected row stands
        // for it while the table has focus.
        s.focused = s.selected && table && table->hasFocus();
        if (table) {
            // Offscreen only when no part of the row meets the viewport; a row cut in half still
            // counts as on screen.
            s.offscreen = !table->viewport()->rect().intersects(table->rectOfRow(row()));
        }
        return s;
    }
    int childCount() const override { return starOf(cell()) ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? starOf(cell()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Comparing pointers works because Qt caches one interface per object, so repeated queries
        // for the star return the same one.
        return child && child == starOf(cell()) ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* star = starOf(cell());
        // The star's rect is in screen coordinates like x and y, so nothing is mapped here.
        return star && star->rect().contains(x, y) ? star : nullptr;
    }
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& action) override {
        ClustersTableView* table = tableOfRow(rowView());
        if (!table) {
            return;
        }
        // Focusing goes on to the selection below, because state reports a row as focused only
        // when it is selected as well.
        if (action == setFocusAction()) {
            table->setFocus(Qt::OtherFocusReason);
        }
        if (action == pressAction() || action == setFocusAction()) {
            table->selectRow(row());
        }
    }
};

class StarAccessible : public QAccessibleWidget {
public:
    explicit StarAccessible(QToolButton* star)
        : QAccessibleWidget(star, QAccessible::Button) {}

    QToolButton* star() const { return static_cast<QToolButton*>(widget()); }

    // The row that shows the star's cell.
    QAccessibleInterface* parent() const override {
        // Goes from star to cell to row, so that the parent is the same row that lists the star as
        // its child.
        QWidget* cell = star()->parentWidget();
        return QAccessible::queryAccessibleInterface(cell ? cell->parentWidget() : nullptr);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return star()->accessibleName();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = star()->isChecked();
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            // Runs the button's normal click, which toggles it and emits clicked, so the cell's
            // clickFavourite follows just as after a mouse click.
            star()->click();
        }
    }
};

// Qt asks with the object's own class name first and then with those of its base classes. Null
// means not handled here, and Qt goes on looking.
QAccessibleInterface* interfaceFor(const QString& className, QObject* object) {
    if (className == QLatin1String("ClustersTableView")) {
        return new TableAccessible(static_cast<ClustersTableView*>(object));
    }
    if (className == QLatin1String("ClusterTableRow")) {
        return new RowAccessible(static_cast<ClusterTableRow*>(object));
    }
    if (className == QLatin1String("QToolButton")) {
        // Only the star of a cell gets the special interface, and it has to be a direct child of
        // the cell; other tool buttons keep Qt's own.
        auto* cell = qobject_cast<ClusterCellView*>(object->parent());
        if (cell && cell->btnFavourite() == object) {
            return new StarAccessible(static_cast<QToolButton*>(object));
        }
    }
    return nullptr;
}

} // namespace

void ClustersAccessible::install() {
    // A static local is initialised once, so further calls to install do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    (void)installed;
}
