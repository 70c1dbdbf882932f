#pragma once

class ClusterCellView;

// What a country cell tells the table source that serves it.
class ClusterCellDelegate {
public:
    virtual ~ClusterCellDelegate() = default;
    // The cell's star was toggled; the country's flag already holds the new state.
    virtual void clusterCellFavourited(ClusterCellView* cell) = 0;
};
