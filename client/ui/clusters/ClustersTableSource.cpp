/*
 * Feeds one table from a list of countries and turns the table's selection changes into a posted
 * notification and a delegate call. The table pulls rows and cells from here when it needs them; a
 * new list from setTableData shows only after the table's reloadData. On a selection the country
 * is flagged first, then the notification goes out, then the delegate hears of the cell, so
 * observers can run before the controller knows the choice.
 */
#include "ClustersTableSource.h"

#include "ClusterCellView.h"
#include "ClustersTableDelegate.h"
#include "ClusterTableRow.h"
#include "NotificationCenter.h"

#include <QLabel>

const QString ClustersTableSource::NotificationClustersSelect =
    QStringLiteral("NT_CLUSTERS_SELECT");
const QString ClustersTableSource::CurrentCountryKey = QStringLiteral("currentCountry");

ClustersTableSource::ClustersTableSource(QObject* parent)
    : QObject(parent) {}

void ClustersTableSource::setTableView(ClustersTableView* table) {
    m_tableView = table;
    if (table) {
        table->setDataSource(this);
    }
}

ZRVPNCountryPtr ClustersTableSource::objectValueForRow(int row) const {
    // The table keeps its old rows until it reloads, so a row can be past the end of a list that
    // was just replaced: row 4 of a list now holding 3 countries gives null.
    return row >= 0 && row < m_tableData.size() ? m_tableData.at(row) : ZRVPNCountryPtr();
}

ZRVPNCountryList ClustersTableSource::getFavouritedClustersItems() const {
    ZRVPNCountryList favourites;
    for (const ZRVPNCountryPtr& country : m_tableData) {
        if (country && country->clusterFavourited()) {
            favourites.append(country);
        }
    }
    return favourites;
}

void ClustersTableSource::notificationClustersSelected(const ZRVPNCountryPtr& country) {
    if (!country) {
        return;
    }
    platform::NotificationCenter::defaultCenter()->post(
        NotificationClustersSelect, {{CurrentCountryKey, QVariant::fromValue(country)}});
}

int ClustersTableSource::numberOfRowsInTableView(ClustersTableView*) {
    return m_tableData.size();
}

ClusterCellView* ClustersTableSource::tableViewViewForRow(ClustersTableView* table, int row) {
    ClusterCellView* cell = table->makeViewWithIdentifier(ClusterCellView::Identifier);
    if (!cell) {
        return nullptr;
    }
    // The cell may be a reused one that still shows another country, so every value is written,
    // also for a null country, which gets an empty name and no star or selection mark.
    cell->setDelegate(this);
    const ZRVPNCountryPtr country = objectValueForRow(row);
    cell->textField()->setText(country ? country->countryName() : QString());
    // The whole name where the row cuts it short.
    cell->textField()->setToolTip(cell->textField()->text());
    cell->setClusterItem(country);
    cell->setFavouriteState(country && country->clusterFavourited());
    cell->setSelected(country && country->clusterSelected());
    cell->loadFlag();
    return cell;
}

ClusterTableRow* ClustersTableSource::tableViewRowViewForRow(ClustersTableView* table, int) {
    ClusterTableRow* rowView = table->makeRowViewWithIdentifier(ClusterTableRow::Identifier);
    if (!rowView) {
        rowView = new ClusterTableRow;
        // The object name is the key by which makeRowViewWithIdentifier finds a row view again;
        // without it a recycled row would not be matched and each reload would create new ones.
        rowView->setObjectName(ClusterTableRow::Identifier);
    }
    return rowView;
}

bool ClustersTableSource::tableViewShouldSelectRow(ClustersTableView*, int) {
    return true;
}

void ClustersTableSource::tableViewSelectionDidChange(ClustersTableView* table) {
    const int row = table->selectedRow();
    if (row < 0) {
        if (m_delegate) {
            m_delegate->clustersTableSourceDidDeselect(this);
        }
        return;
    }
    const ZRVPNCountryPtr country = objectValueForRow(row);
    if (!country) {
        return;
    }
    country->setClusterSelected(true);
    notificationClustersSelected(country);
    // Looks without making a cell. Right after a reload the cells are still pending, and the loop
    // below then makes them.
    if (ClusterCellView* cell = table->viewAtRow(row, false)) {
        cell->setSelected(true);
        if (m_delegate) {
            m_delegate->clustersTableSourceDidSelectCell(this, cell);
        }
        return;
    }
    // The row's cell is not made yet: every cell of a country of that name is
    // selected and reported, in row order.
    for (int other = 0; other < table->numberOfRows(); ++other) {
        ClusterCellView* cell = table->viewAtRow(other, true);
        if (!cell || !cell->clusterItem()) {
            continue;
        }
        const QString name = cell->clusterItem()->countryName();
        // QString's == treats a null and an empty string as equal, so null is ruled out first: two
        // countries without a name do not match.
        if (!name.isNull() && !country->countryName().isNull() && name == country->countryName()) {
            cell->setSelected(true);
            if (m_delegate) {
                m_delegate->clustersTableSourceDidSelectCell(this, cell);
            }
        }
    }
}

void ClustersTableSource::clusterCellFavourited(ClusterCellView* cell) {
    if (m_delegate) {
        m_delegate->clustersTableSourceDidFavouriteCell(this, cell);
    }
}
