#pragma once

#include "ZRVPNCountry.h"

#include <QLinearGradient>
#include <QWidget>

#include <memory>

class ClusterCellDelegate;
class QLabel;
class QToolButton;

namespace platform {
class ImageView;
}
namespace Ui {
class ClusterCellView;
}

// The cell of one country: flag, name, favourite star and selection marker.
// The marker and the flag change one main-loop turn after they are asked for,
// in the order asked; the last request decides.
class ClusterCellView : public QWidget {
    Q_OBJECT

public:
    static const QString Identifier; // "ClustersTableCell"

    explicit ClusterCellView(QWidget* parent = nullptr);
    ~ClusterCellView() override;

    ClusterCellDelegate* delegate() const { return m_delegate; }
    void setDelegate(ClusterCellDelegate* delegate) { m_delegate = delegate; }

    ZRVPNCountryPtr clusterItem() const { return m_clusterItem; }
    void setClusterItem(const ZRVPNCountryPtr& country) { m_clusterItem = country; }

    QLabel* textField() const;
    platform::ImageView* imageView() const;
    platform::ImageView* markerImage() const;
    QToolButton* btnFavourite() const;

    // Set-up hook of the cell's makers.
    void initView();
    // Shows the country's flag (deferred).
    void loadFlag();
    // Records the state in the country and shows its marker (deferred).
    void setSelected(bool selected);
    // Shows the marker at once.
    void setIsActiveCluster(bool active);
    // The star's state; the star's texts for screen readers follow it.
    void setFavouriteState(bool on);
    // A one-pixel separator along the bottom edge, faded at both ends.
    void setBottomBorder();
    bool hasBottomBorder() const { return m_hasBottomBorder; }

    static QString favouriteActionText(bool favourited);

private Q_SLOTS:
    void clickFavourite();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showFavouriteTexts(bool on);

    std::unique_ptr<Ui::ClusterCellView> m_ui;
    ClusterCellDelegate* m_delegate = nullptr;
    ZRVPNCountryPtr m_clusterItem;
    QLinearGradient m_bottomBorderLayer;
    bool m_hasBottomBorder = false;
};
