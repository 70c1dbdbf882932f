#pragma once

#include "ClusterCellDelegate.h"
#include "ClustersTableView.h"
#include "ZRVPNCountry.h"

#include <QObject>
#include <QPointer>

class ClustersTableDelegate;

// Data source and delegate of one country table: hands out the cells of its
// countries, reports a chosen row (posting "NT_CLUSTERS_SELECT" with the
// row's country) and passes star clicks on to the list's controller.
class ClustersTableSource : public QObject,
                            public ClustersTableView::DataSource,
                            public ClusterCellDelegate {
    Q_OBJECT

public:
    static const QString NotificationClustersSelect; // "NT_CLUSTERS_SELECT"
    static const QString CurrentCountryKey;          // "currentCountry"

    explicit ClustersTableSource(QObject* parent = nullptr);

    // The countries of the table in row order; replaced, never edited in place.
    ZRVPNCountryList tableData() const { return m_tableData; }
    void setTableData(const ZRVPNCountryList& countries) { m_tableData = countries; }

    ClustersTableView* tableView() const { return m_tableView; }
    // The source becomes the table's data source.
    void setTableView(ClustersTableView* table);

    ClustersTableDelegate* delegate() const { return m_delegate; }
    void setDelegate(ClustersTableDelegate* delegate) { m_delegate = delegate; }

    // The country of a row; null for a row the list does not have.
    ZRVPNCountryPtr objectValueForRow(int row) const;
    ZRVPNCountryList getFavouritedClustersItems() const;

    // Posts the choice; never without a country.
    static void notificationClustersSelected(const ZRVPNCountryPtr& country);

    // ClustersTableView::DataSource
    int numberOfRowsInTableView(ClustersTableView* table) override;
    ClusterCellView* tableViewViewForRow(ClustersTableView* table, int row) override;
    ClusterTableRow* tableViewRowViewForRow(ClustersTableView* table, int row) override;
    bool tableViewShouldSelectRow(ClustersTableView* table, int row) override;
    void tableViewSelectionDidChange(ClustersTableView* table) override;

    // ClusterCellDelegate
    void clusterCellFavourited(ClusterCellView* cell) override;

private:
    ZRVPNCountryList m_tableData;
    QPointer<ClustersTableView> m_tableView;
    ClustersTableDelegate* m_delegate = nullptr;
};
