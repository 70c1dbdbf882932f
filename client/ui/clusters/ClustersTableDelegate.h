#pragma once

class ClusterCellView;
class ClustersTableSource;

// What a table source of the country list tells the list's controller. Every
// operation is optional.
class ClustersTableDelegate {
public:
    virtual ~ClustersTableDelegate() = default;
    virtual void clustersTableSourceDidChangeFavourites(ClustersTableSource*) {}
    virtual void clustersTableSourceDidFavouriteCell(ClustersTableSource*, ClusterCellView*) {}
    virtual void clustersTableSourceDidSelectCell(ClustersTableSource*, ClusterCellView*) {}
    virtual void clustersTableSourceDidDeselect(ClustersTableSource*) {}
};
