#pragma once

#include "ClustersTableDelegate.h"
#include "LogHandle.h"
#include "Notification.h"
#include "NotificationCenter.h"
#include "ZRVPNCountry.h"

#include <QWidget>

#include <memory>
#include <optional>

class ClustersTableSource;
class ClustersTableView;
class QAbstractButton;
class QStackedWidget;

namespace Ui {
class ClustersVC;
}

// The country list of the home window: a tab of all locations and a tab of
// favourites, each a table. It decides which country is chosen, marks it in
// both tables, posts the choice ("NT_CLUSTERS_SELECT"), keeps the favourites
// in the user defaults ("CLUSTER_ITEMS") and covers itself while the main
// panel is busy ("NOTIFICATION_LOADING_START"/"NOTIFICATION_LOADING_END").
// Main thread only.
class ClustersVC : public QWidget, public ClustersTableDelegate {
    Q_OBJECT

public:
    static const QString ClusterItemsKey; // "CLUSTER_ITEMS"
    static const QString NotificationLoadingStart;
    static const QString NotificationLoadingEnd;
    static const QString NotificationAppRestart;

    // Builds the list from its form and loads it (viewDidLoad).
    explicit ClustersVC(QWidget* parent = nullptr);
    ~ClustersVC() override;

    // The list inside another screen's container: it fills the container
    // (whose layout it takes, or makes) and lives as long as the container.
    static ClustersVC* embedIn(QWidget* container);

    // Subsystem "ZRKT_BUNDLE_ID.vpn.clusters", category "GUI".
    static const platform::LogHandle& logger();

    int selectedTab() const { return m_selectedTab; }
    ZRVPNCountryPtr selectedCountry() const { return m_selectedCountry; }

    QWidget* loadingOverlay() const;
    QStackedWidget* tabView() const;
    QAbstractButton* btnTabAllLocations() const;
    QAbstractButton* btnTabFavourites() const;
    ClustersTableView* tableAllLocations() const;
    ClustersTableView* tableFavourites() const;
    ClustersTableSource* tableSourceAllLocations() const { return m_tableSourceAllLocations; }
    ClustersTableSource* tableSourceFavourites() const { return m_tableSourceFavourites; }

    void viewDidLoad();
    void viewWillAppear();

    void clickTabAllLocations();
    void clickTabFavourites();

    // ClustersTableDelegate
    void clustersTableSourceDidChangeFavourites(ClustersTableSource* source) override;
    void clustersTableSourceDidFavouriteCell(ClustersTableSource* source,
                                             ClusterCellView* cell) override;
    void clustersTableSourceDidSelectCell(ClustersTableSource* source,
                                          ClusterCellView* cell) override;
    void clustersTableSourceDidDeselect(ClustersTableSource* source) override;

    void recieveLoadingStartNotification(const platform::Notification& notification);
    void recieveLoadingEndNotification(const platform::Notification& notification);
    void recieveClustersLoadedNotification(const platform::Notification& notification);
    void recieveAppRestartNotification(const platform::Notification& notification);

    void refreshFavouritesFromSource(ClustersTableSource* source);
    void refreshClustersSelectionMarkers();
    // The rule that decides the chosen country.
    void refreshSelectedClusterInAllTable();
    void deselectAll();

    void storeClustersItems(const ZRVPNCountryList& countries);
    // Nothing when the key holds nothing; an empty list (stored at once) when
    // what it holds does not decode.
    std::optional<ZRVPNCountryList> loadStoredClustersItems();

    void notificationClustersSelected(const ZRVPNCountryPtr& country);
    void notificationsSubscribe();
    void notificationsUnsubscribe();

    // The list's background from the image "clusters_background", when the
    // bundle has one.
    void setBackgroundColor();
    static void setButtonFontColor(QAbstractButton* button, const QColor& color);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ZRVPNCountryList allList() const;
    ZRVPNCountryList favouritesList() const;
    void showAllLocationsPlaceholder();
    // Tab 0 all locations, 1 favourites: buttons and page, then, when the tab
    // changes, its table reloaded and the default rule.
    void showTab(int tab);
    // The chosen country's row (by object) in the table of the tab shown.
    void selectChosenInShownTab();

    std::unique_ptr<Ui::ClustersVC> m_ui;
    int m_selectedTab = 0;
    ZRVPNCountryPtr m_selectedCountry;
    ClustersTableSource* m_tableSourceAllLocations = nullptr;
    ClustersTableSource* m_tableSourceFavourites = nullptr;
    QList<platform::NotificationCenter::Token> m_observers;
    // A server-list answer has reached the list (its countries may be none).
    bool m_countriesAnswered = false;
};
