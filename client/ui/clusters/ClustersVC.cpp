/*
 * Runs the country list with its two tabs, all locations and favourites, each a table with its own
 * source. m_selectedCountry is the one choice shared by both tables; since they may hold different
 * objects for one country, the choice is carried between them by name. Table events arrive through
 * the delegate methods, and loading events through the notification center. After either, the
 * favourites are rebuilt and stored or the selection restored, as needed. Reloading a table clears
 * its selected row without a callback, so refreshSelectedClusterInAllTable follows where the
 * choice must survive.
 */
#include "ClustersVC.h"

#include "ClusterCellView.h"
#include "ClustersTableSource.h"
#include "ClustersTableView.h"
#include "FormLoader.h"
#include "Image.h"
#include "LocalString.h"
#include "Log.h"
#include "ui_ClustersVC.h"
#include "UserDefaults.h"
#include "ZRVPNManager.h"

#include <QAbstractButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

using platform::Log;
using platform::LogLevel;

const QString ClustersVC::ClusterItemsKey = QStringLiteral("CLUSTER_ITEMS");
const QString ClustersVC::NotificationLoadingStart = QStringLiteral("NOTIFICATION_LOADING_START");
const QString ClustersVC::NotificationLoadingEnd = QStringLiteral("NOTIFICATION_LOADING_END");
const QString ClustersVC::NotificationAppRestart = QStringLiteral("APP_RESTART");

namespace {

// The test "countryName == %@": exact, and a missing name matches a missing name.
bool nameMatches(const ZRVPNCountryPtr& country, const QString& name) {
    if (!country) {
        return false;
    }
    const QString own = country->countryName();
    // QString's == takes a null and an empty string for equal, so null is tested apart: an empty
    // name does not match a missing one.
    return own.isNull() ? name.isNull() : (!name.isNull() && own == name);
}

// The markers' comparison: exact, and a missing name equals nothing.
bool sameName(const QString& a, const QString& b) {
    return !a.isNull() && !b.isNull() && a == b;
}

// With duplicate names the first one wins; -1 means no match.
int indexOfName(const ZRVPNCountryList& list, const QString& name) {
    for (int i = 0; i < list.size(); ++i) {
        if (nameMatches(list.at(i), name)) {
            return i;
        }
    }
    return -1;
}

void defaultLog(const QString& message) {
    Log::write(QString(), QString(), LogLevel::Default, message);
}

QString describe(const platform::Notification& notification) {
    QStringList entries;
    for (auto it = notification.userInfo.cbegin(); it != notification.userInfo.cend(); ++it) {
        // A country list has no useful text form, so only its size is logged, for example "40
        // countries".
        const QString value =
            it.value().canConvert<ZRVPNCountryList>()
                ? QStringLiteral("%1 countries").arg(it.value().value<ZRVPNCountryList>().size())
                : it.value().toString();
        entries << QStringLiteral("%1 = %2").arg(it.key(), value);
    }
    return QStringLiteral("name = %1; userInfo = {%2}")
        .arg(notification.name, entries.join(QStringLiteral("; ")));
}

} // namespace

const platform::LogHandle& ClustersVC::logger() {
    static const platform::LogHandle handle(QStringLiteral("ZRKT_BUNDLE_ID.vpn.clusters"),
                                            QStringLiteral("GUI"));
    return handle;
}

ClustersVC::ClustersVC(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::ClustersVC)
    , m_tableSourceAllLocations(new ClustersTableSource(this))
    , m_tableSourceFavourites(new ClustersTableSource(this)) {
    // Creates the widgets that the lines below use, and the accessible names are read from the tab
    // titles, so it has to come first.
    loadForm(*m_ui, this);
    m_tableSourceAllLocations->setTableView(m_ui->tableAllLocations);
    m_tableSourceFavourites->setTableView(m_ui->tableFavourites);
    m_ui->tableAllLocations->setAccessibleName(m_ui->btnTabAllLocations->text());
    m_ui->tableFavourites->setAccessibleName(m_ui->btnTabFavourites->text());
    m_ui->tableFavourites->setPlaceholderText(
        LocalString::forKey(QStringLiteral("clusters_no_favourites")));
    // clicked is emitted for a click but not for setChecked, so showTab can set both buttons
    // without calling itself.
    connect(m_ui->btnTabAllLocations, &QAbstractButton::clicked, this,
            &ClustersVC::clickTabAllLocations);
    connect(m_ui->btnTabFavourites, &QAbstractButton::clicked, this,
            &ClustersVC::clickTabFavourites);
    viewDidLoad();
}

ClustersVC::~ClustersVC() {
    // The handlers capture `this`, so they are removed before anything they use is torn down.
    notificationsUnsubscribe();
    // The tables outlive this object's own members for a moment.
    m_ui->tableAllLocations->setDataSource(nullptr);
    m_ui->tableFavourites->setDataSource(nullptr);
}

ClustersVC* ClustersVC::embedIn(QWidget* container) {
    auto* list = new ClustersVC(container);
    // A container with a layout of its own keeps it and gets the list appended; else a layout
    // without margins lets the list fill the container.
    QLayout* layout = container->layout();
    if (!layout) {
        layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(list);
    return list;
}

QWidget* ClustersVC::loadingOverlay() const {
    return m_ui->loadingOverlay;
}
QStackedWidget* ClustersVC::tabView() const {
    return m_ui->tabView;
}
QAbstractButton* ClustersVC::btnTabAllLocations() const {
    return m_ui->btnTabAllLocations;
}
QAbstractButton* ClustersVC::btnTabFavourites() const {
    return m_ui->btnTabFavourites;
}
ClustersTableView* ClustersVC::tableAllLocations() const {
    return m_ui->tableAllLocations;
}
ClustersTableView* ClustersVC::tableFavourites() const {
    return m_ui->tableFavourites;
}

ZRVPNCountryList ClustersVC::allList() const {
    return m_tableSourceAllLocations->tableData();
}

ZRVPNCountryList ClustersVC::favouritesList() const {
    return m_tableSourceFavourites->tableData();
}

void ClustersVC::showAllLocationsPlaceholder() {
    // Reads m_countriesAnswered, so callers set the flag first. It tells an empty table that still
    // waits from one whose answer held no countries.
    m_ui->tableAllLocations->setPlaceholderText(
        m_countriesAnswered ? LocalString::forKey(QStringLiteral("clusters_no_locations"))
                            : LocalString::forKey(QStringLiteral("clusters_loading")));
}

void ClustersVC::viewDidLoad() {
    logger().write(LogLevel::Default, QStringLiteral("-[ClustersVC viewDidLoad]"));
    m_tableSourceAllLocations->setDelegate(this);
    m_tableSourceFavourites->setDelegate(this);
    m_tableSourceFavourites->setTableData(loadStoredClustersItems().value_or(ZRVPNCountryList()));
    m_tableSourceAllLocations->setTableData(ZRVPNCountryList());
    // The list of all locations is still empty, so this pass only drops stored entries that have
    // no star, fills the favourites table and writes the store.
    refreshFavouritesFromSource(m_tableSourceFavourites);
    notificationsSubscribe();
    const ZRVPNCountryList engineCountries = ZRVPNManager::sharedManager()->availableCountries();
    // An empty list here may just mean that the countries are not there yet, so the table says it
    // is loading until the loaded notification arrives.
    m_countriesAnswered = !engineCountries.isEmpty();
    showAllLocationsPlaceholder();
    m_tableSourceAllLocations->setTableData(engineCountries);
    m_ui->tableAllLocations->reloadData();
    m_ui->loadingOverlay->hide();
    // Now that the countries are there, the stored stars are copied to those of the same name. The
    // reload above has not made its cells yet, so they will show these stars.
    refreshFavouritesFromSource(m_tableSourceFavourites);
}

void ClustersVC::viewWillAppear() {
    logger().write(LogLevel::Default, QStringLiteral("-[ClustersVC viewWillAppear]"));
    if (!m_selectedCountry) {
        return;
    }
    notificationClustersSelected(m_selectedCountry);
    refreshClustersSelectionMarkers();
    // indexOf compares pointers, not names. A choice taken from the favourites can be another
    // object than the one in this list, and then the row stays as it is.
    const int row = allList().indexOf(m_selectedCountry);
    if (row >= 0) {
        m_ui->tableAllLocations->selectRow(row);
    }
}

void ClustersVC::clickTabAllLocations() {
    showTab(0);
}

void ClustersVC::clickTabFavourites() {
    showTab(1);
}

void ClustersVC::showTab(int tab) {
    // Both states are written before the early return, because a click on the tab that is already
    // on can uncheck its button.
    m_ui->btnTabFavourites->setChecked(tab == 1);
    m_ui->btnTabAllLocations->setChecked(tab == 0);
    m_ui->tabView->setCurrentIndex(tab);
    if (m_selectedTab == tab) {
        return;
    }
    // Set before the refresh below, which uses it to decide which list supplies a default and
    // which table gets the choice. The reload has cleared that table's selected row, so the
    // refresh has to come after it.
    m_selectedTab = tab;
    (tab == 0 ? m_ui->tableAllLocations : m_ui->tableFavourites)->reloadData();
    refreshSelectedClusterInAllTable();
}

void ClustersVC::refreshFavouritesFromSource(ClustersTableSource* source) {
    ZRVPNCountryList favourites;
    const ZRVPNCountryList all = allList();
    // The new favourites come from the given source alone, in its order. If the favourites hold A
    // with a star and B whose star was just removed, the result is A, and the country named B in
    // the list of all locations loses its star too.
    for (const ZRVPNCountryPtr& country : source->tableData()) {
        if (!country) {
            continue;
        }
        if (country->clusterFavourited()) {
            favourites.append(country);
        }
        const int match = indexOfName(all, country->countryName());
        if (match >= 0) {
            all.at(match)->setClusterFavourited(country->clusterFavourited());
        }
    }
    m_tableSourceFavourites->setTableData(favourites);
    // Reloads after the new list is set, because the table asks its source for the row count at
    // once.
    m_ui->tableFavourites->reloadData();
    storeClustersItems(favourites);
}

void ClustersVC::refreshClustersSelectionMarkers() {
    const QString chosen = m_selectedCountry ? m_selectedCountry->countryName() : QString();
    for (ClustersTableView* table : {m_ui->tableAllLocations, m_ui->tableFavourites}) {
        for (int row = 0; row < table->numberOfRows(); ++row) {
            // Makes missing cells too, so after this each row of both tables has had its cell
            // requested, on screen or not. It sets marks only and selects no row, so it can be
            // called from a selection callback.
            ClusterCellView* cell = table->viewAtRow(row, true);
            if (!cell) {
                continue;
            }
            const ZRVPNCountryPtr country = cell->clusterItem();
            cell->setSelected(m_selectedCountry && country &&
                              sameName(country->countryName(), chosen));
        }
    }
}

void ClustersVC::deselectAll() {
    Log::plain(QStringLiteral("-[ClustersVC deselectAll]"));
    // Clears the choice and the marks but leaves the tables' own selected rows alone and posts
    // nothing.
    m_selectedCountry.reset();
    for (ClustersTableView* table : {m_ui->tableAllLocations, m_ui->tableFavourites}) {
        for (int row = 0; row < table->numberOfRows(); ++row) {
            if (ClusterCellView* cell = table->viewAtRow(row, true)) {
                cell->setSelected(false);
            }
        }
    }
    refreshClustersSelectionMarkers();
}

void ClustersVC::refreshSelectedClusterInAllTable() {
    // The name is taken once, up front. Each selectRow below reports back synchronously through
    // clustersTableSourceDidSelectCell and can replace m_selectedCountry by the table's own
    // object. That is also how the choice moves to the new objects after the list was replaced.
    const QString chosen = m_selectedCountry ? m_selectedCountry->countryName() : QString();
    const int allRow = indexOfName(allList(), chosen);
    if (allRow >= 0) {
        m_ui->tableAllLocations->selectRow(allRow);
    }
    const int favouriteRow = indexOfName(favouritesList(), chosen);
    if (favouriteRow >= 0) {
        m_ui->tableFavourites->selectRow(favouriteRow);
    }
    if (!m_selectedCountry) {
        // Without a choice the shown tab supplies one: the first favourite, or among all locations
        // the first default country, else the first in the list. A default row is not assigned
        // here; selectRow sets m_selectedCountry through the delegate callback.
        if (m_selectedTab != 0) {
            const ZRVPNCountryList favourites = favouritesList();
            m_selectedCountry = favourites.isEmpty() ? ZRVPNCountryPtr() : favourites.first();
        } else {
            const ZRVPNCountryList all = allList();
            int defaultRow = -1;
            for (int i = 0; i < all.size() && defaultRow < 0; ++i) {
                if (all.at(i) && all.at(i)->isDefault()) {
                    defaultRow = i;
                }
            }
            if (defaultRow < 0) {
                m_selectedCountry = all.isEmpty() ? ZRVPNCountryPtr() : all.first();
            } else {
                m_ui->tableAllLocations->selectRow(defaultRow);
            }
        }
    }
    // Still null when the shown list is empty; then nothing is posted or marked.
    if (!m_selectedCountry) {
        return;
    }
    m_selectedCountry->setClusterSelected(true);
    // A selectRow above may have posted the same country already, so observers have to accept
    // repeats.
    notificationClustersSelected(m_selectedCountry);
    refreshClustersSelectionMarkers();
    selectChosenInShownTab();
}

void ClustersVC::selectChosenInShownTab() {
    ClustersTableView* table = m_selectedTab != 0 ? m_ui->tableFavourites : m_ui->tableAllLocations;
    const ZRVPNCountryList list = m_selectedTab != 0 ? favouritesList() : allList();
    // Matches the object, not the name; if the shown list does not hold it, the table keeps its
    // present row.
    const int row = list.indexOf(m_selectedCountry);
    if (row >= 0) {
        table->selectRow(row);
    }
}

void ClustersVC::clustersTableSourceDidSelectCell(ClustersTableSource*, ClusterCellView* cell) {
    // The object comes from the table that was used, so a choice among the favourites is that
    // list's own object. Marking by name then covers its counterpart in the other table.
    m_selectedCountry = cell->clusterItem();
    cell->setSelected(true);
    refreshClustersSelectionMarkers();
}

void ClustersVC::clustersTableSourceDidDeselect(ClustersTableSource*) {
    Log::plain(QStringLiteral("|ClustersVC| clustersTableSourceDidDeselect"));
    if (!m_selectedCountry) {
        return;
    }
    // A click below the last row ends up here. The table has already set its row to -1, so
    // selecting the chosen country again is a real change and brings its row back, if the shown
    // list holds it.
    notificationClustersSelected(m_selectedCountry);
    refreshClustersSelectionMarkers();
    selectChosenInShownTab();
}

void ClustersVC::clustersTableSourceDidFavouriteCell(ClustersTableSource* source,
                                                     ClusterCellView*) {
    Log::plain(QStringLiteral("|ClustersVC| clustersTableSource didFavouriteCell: ZRVPNCountry"));
    const QWidget* shown = m_ui->tabView->currentWidget();
    Log::plain(QStringLiteral("|ClustersVC| id: %1").arg(shown ? shown->objectName() : QString()));
    if (m_selectedTab == 1) {
        // Runs before the refresh, while the cells are still in their rows; the refresh recycles
        // them. The choice stays empty until the next selection or
        // refreshSelectedClusterInAllTable.
        deselectAll();
    }
    refreshFavouritesFromSource(source);
}

void ClustersVC::clustersTableSourceDidChangeFavourites(ClustersTableSource* source) {
    Log::plain(QStringLiteral("|ClustersVC| clustersTableSourceDidChangeFavourites"));
    refreshFavouritesFromSource(source);
    // Unlike a star click, this restores the selection after the favourites were reloaded.
    refreshSelectedClusterInAllTable();
}

void ClustersVC::recieveLoadingStartNotification(const platform::Notification&) {
    defaultLog(QStringLiteral("-[ClustersVC recieveLoadingStartNotification:]"));
    // The overlay covers the whole view and is raised so that it lies above the tables.
    m_ui->loadingOverlay->setGeometry(rect());
    m_ui->loadingOverlay->raise();
    m_ui->loadingOverlay->show();
}

void ClustersVC::recieveLoadingEndNotification(const platform::Notification&) {
    defaultLog(QStringLiteral("-[ClustersVC recieveLoadingEndNotification:]"));
    Log::plain(QStringLiteral("|ClustersVC| NT_LOADING_END"));
    m_ui->tableAllLocations->reloadData();
    m_ui->tableFavourites->reloadData();
    // Both reloads dropped the selected rows; the choice is put back before the overlay goes.
    refreshSelectedClusterInAllTable();
    m_ui->loadingOverlay->hide();
}

void ClustersVC::recieveClustersLoadedNotification(const platform::Notification& notification) {
    logger().write(LogLevel::Default,
                   QStringLiteral("[%1] Handle notification: '%2.")
                       .arg(QLatin1String(metaObject()->className()), describe(notification)));
    // Set even if the list turns out empty, so the placeholder then says that there are no
    // locations.
    m_countriesAnswered = true;
    showAllLocationsPlaceholder();
    m_tableSourceAllLocations->setTableData(
        notification.userInfo.value(ZRVPNManager::ClustersArrayKey).value<ZRVPNCountryList>());
    m_ui->tableAllLocations->reloadData();
    m_ui->loadingOverlay->hide();
    // The stars must be copied to the new countries before the selection is refreshed: that step
    // makes the cells at once, and a cell reads its star when it is made.
    refreshFavouritesFromSource(m_tableSourceFavourites);
    refreshSelectedClusterInAllTable();
}

void ClustersVC::recieveAppRestartNotification(const platform::Notification&) {
    defaultLog(QStringLiteral("-[ClustersVC recieveAppRestartNotification:]"));
}

void ClustersVC::storeClustersItems(const ZRVPNCountryList& countries) {
    const QByteArray data = ZRVPNCountry::archivedDataWithCountries(countries);
    platform::UserDefaults defaults = platform::UserDefaults::standardUserDefaults();
    // An empty archive removes the key, so the next load finds nothing stored and returns nullopt.
    if (data.isEmpty()) {
        defaults.removeObjectForKey(ClusterItemsKey);
    } else {
        defaults.setObject(data, ClusterItemsKey);
    }
}

std::optional<ZRVPNCountryList> ClustersVC::loadStoredClustersItems() {
    const QVariant stored =
        platform::UserDefaults::standardUserDefaults().objectForKey(ClusterItemsKey);
    // Three outcomes: nullopt when nothing is stored, the decoded list, or an empty list when the
    // value has another type or cannot be decoded. In the last case the stored value is reset, so
    // the next start does not meet it again.
    if (!stored.isValid()) {
        return std::nullopt;
    }
    ZRVPNCountryList decoded;
    if (stored.userType() == QMetaType::QByteArray &&
        ZRVPNCountry::unarchiveCountries(stored.toByteArray(), &decoded)) {
        return decoded;
    }
    storeClustersItems(ZRVPNCountryList());
    return ZRVPNCountryList();
}

void ClustersVC::notificationClustersSelected(const ZRVPNCountryPtr& country) {
    ClustersTableSource::notificationClustersSelected(country);
}

void ClustersVC::notificationsSubscribe() {
    defaultLog(QStringLiteral("-[ClustersVC notificationsSubscribe]"));
    platform::NotificationCenter* center = platform::NotificationCenter::defaultCenter();
    // The tokens are kept because notificationsUnsubscribe removes the observers by token.
    m_observers << center->addObserver(
        NotificationLoadingStart, this,
        [this](const platform::Notification& n) { recieveLoadingStartNotification(n); });
    m_observers << center->addObserver(
        NotificationLoadingEnd, this,
        [this](const platform::Notification& n) { recieveLoadingEndNotification(n); });
    m_observers << center->addObserver(
        ZRVPNManager::NotificationClustersLoaded, this,
        [this](const platform::Notification& n) { recieveClustersLoadedNotification(n); });
}

void ClustersVC::notificationsUnsubscribe() {
    for (platform::NotificationCenter::Token token : m_observers) {
        platform::NotificationCenter::defaultCenter()->removeObserver(token);
    }
    // Emptying the list makes a second call do nothing.
    m_observers.clear();
}

void ClustersVC::setBackgroundColor() {
    const platform::Image background =
        platform::Image::named(QStringLiteral("clusters_background"));
    // Without the picture the palette and the fill setting stay untouched.
    if (background.isNull()) {
        return;
    }
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, QBrush(background.pixmap()));
    setPalette(palette);
    // A plain child widget does not paint its palette's window brush unless this is on.
    setAutoFillBackground(true);
}

void ClustersVC::setButtonFontColor(QAbstractButton* button, const QColor& color) {
    XibConfiguration::setTitleUIColor(button, color);
}

void ClustersVC::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only a show made by the program posts the choice again.
    if (!event->spontaneous()) {
        viewWillAppear();
    }
}

void ClustersVC::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay is sized by hand here so that it still covers the view when the window changes
    // during loading.
    m_ui->loadingOverlay->setGeometry(rect());
    m_ui->loadingOverlay->raise();
}
