#pragma once

// Shared pieces of the country-list tests: server-list countries as the engine
// makes them, a window holding the list as the main panel does, user clicks
// routed to the widget under the pointer, and a recorder of the choices posted.

#include "clusters/ClusterCellView.h"
#include "clusters/ClustersTableSource.h"
#include "clusters/ClustersTableView.h"
#include "clusters/ClustersVC.h"
#include "clusters/ClusterTableRow.h"
#include "ImageView.h"
#include "LocalString.h"
#include "NotificationCenter.h"
#include "ScreenShots.h"
#include "UserDefaults.h"
#include "ZRVPNManager.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace clusterstest {

// One server-list country; the id also makes the server address.
inline ZRVPNCountryPtr country(const QString& name, const QString& iso, qint64 id,
                               bool isDefault = false) {
    QVariantMap object{{QStringLiteral("id"), id},
                       {QStringLiteral("countryIso"), iso},
                       {QStringLiteral("isDefault"), isDefault},
                       {QStringLiteral("enabled"), true},
                       {QStringLiteral("continent"), QStringLiteral("Europe")},
                       {QStringLiteral("serverAddress"), QStringLiteral("10.0.0.%1").arg(id)}};
    if (!name.isNull()) {
        object.insert(QStringLiteral("countryName"), name);
    }
    return ZRVPNCountry::initWithDictionary(object);
}

// "Germany:DE" entries; a trailing "*" marks the default country. Ids count from 1.
inline ZRVPNCountryList serverList(const QStringList& entries) {
    ZRVPNCountryList list;
    qint64 id = 1;
    for (QString entry : entries) {
        const bool isDefault = entry.endsWith(QLatin1Char('*'));
        if (isDefault) {
            entry.chop(1);
        }
        list.append(country(entry.section(QLatin1Char(':'), 0, 0),
                            entry.section(QLatin1Char(':'), 1, 1), id++, isDefault));
    }
    return list;
}

inline QStringList namesOf(const ZRVPNCountryList& list) {
    QStringList names;
    for (const ZRVPNCountryPtr& c : list) {
        names.append(c ? c->countryName() : QStringLiteral("<null>"));
    }
    return names;
}

// Runs what the cells queued on the main queue (markers, flags).
inline void runMainQueue() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The engine's answer to a server-list request: the list stored and posted.
inline void serverAnswers(const ZRVPNCountryList& countries) {
    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    engine->setAvailableCountries(countries);
    engine->notificationClustersLoaded(engine->availableCountries());
    runMainQueue();
}

// Every "NT_CLUSTERS_SELECT" posted while it lives, as the main panel sees it.
class SelectRecorder {
public:
    SelectRecorder() {
        m_token = platform::NotificationCenter::defaultCenter()->addObserver(
            ClustersTableSource::NotificationClustersSelect, &m_context,
            [this](const platform::Notification& n) {
                const QVariant value = n.userInfo.value(ClustersTableSource::CurrentCountryKey);
                m_posted.append(value.value<ZRVPNCountryPtr>());
                m_keys.append(n.userInfo.keys());
                // What the main panel does with it.
                ZRVPNManager::sharedManager()->setCurrentCountry(m_posted.last());
            });
    }
    ~SelectRecorder() { platform::NotificationCenter::defaultCenter()->removeObserver(m_token); }

    ZRVPNCountryList posted() const { return m_posted; }
    QStringList names() const { return namesOf(m_posted); }
    ZRVPNCountryPtr last() const {
        return m_posted.isEmpty() ? ZRVPNCountryPtr() : m_posted.last();
    }
    QStringList keys() const { return m_keys; }
    void clear() {
        m_posted.clear();
        m_keys.clear();
    }

private:
    QObject m_context;
    platform::NotificationCenter::Token m_token = 0;
    ZRVPNCountryList m_posted;
    QStringList m_keys;
};

// Something was posted, and only that country.
inline bool onlyPosted(const SelectRecorder& posts, const ZRVPNCountryPtr& country) {
    const ZRVPNCountryList posted = posts.posted();
    return !posted.isEmpty() && std::all_of(posted.cbegin(), posted.cend(),
                                            [&](const ZRVPNCountryPtr& c) { return c == country; });
}

// A window with the list in a container, as the home window's main panel holds it.
class Stage {
public:
    explicit Stage(const QSize& size = QSize(280, 300)) {
        window.setWindowTitle(QStringLiteral("Country list"));
        window.resize(size);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        container = new QWidget(&window);
        layout->addWidget(container);
        list = ClustersVC::embedIn(container);
    }
    bool show() {
        window.show();
        const bool exposed = QTest::qWaitForWindowExposed(&window, 30000);
        runMainQueue();
        return exposed;
    }

    QWidget window;
    QWidget* container = nullptr;
    ClustersVC* list = nullptr;
};

// A click where a user would click: delivered to the widget under the point.
inline bool clickAt(QWidget* window, const QPoint& point, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* target = window->childAt(point);
    if (!target) {
        target = window;
    }
    QTest::mouseClick(target, button, Qt::NoModifier, target->mapFrom(window, point));
    runMainQueue();
    return true;
}

inline void clickButton(QAbstractButton* button) {
    clickAt(button->window(), button->mapTo(button->window(), button->rect().center()));
}

// The middle of the country's name in a row, in window coordinates.
inline QPoint rowPoint(ClustersTableView* table, int row) {
    const QRect rect = table->rectOfRow(row);
    return table->viewport()->mapTo(table->window(), QPoint(rect.left() + 44, rect.center().y()));
}

inline void clickRow(ClustersTableView* table, int row) {
    table->scrollRowToVisible(row);
    clickAt(table->window(), rowPoint(table, row));
}

inline QToolButton* starOf(ClustersTableView* table, int row) {
    ClusterCellView* cell = table->viewAtRow(row, true);
    return cell ? cell->btnFavourite() : nullptr;
}

inline void clickStar(ClustersTableView* table, int row) {
    table->scrollRowToVisible(row);
    QToolButton* star = starOf(table, row);
    QVERIFY(star);
    clickAt(table->window(), star->mapTo(table->window(), star->rect().center()));
}

// Below the last row: empty table space.
inline void clickEmptySpace(ClustersTableView* table) {
    const QPoint inViewport(table->viewport()->width() / 2, table->viewport()->height() - 4);
    QVERIFY2(table->rowAtPoint(inViewport) < 0, "the table has no empty space");
    clickAt(table->window(), table->viewport()->mapTo(table->window(), inViewport));
}

// The marker each row shows: "*" for "location_virtualIP", "-" for "location_default".
inline QString markers(ClustersTableView* table) {
    QString shown;
    for (int row = 0; row < table->numberOfRows(); ++row) {
        ClusterCellView* cell = table->viewAtRow(row, true);
        const QString name = cell ? cell->markerImage()->imageName() : QString();
        shown += name == QLatin1String("location_virtualIP") ? QLatin1Char('*')
                 : name == QLatin1String("location_default") ? QLatin1Char('-')
                                                             : QLatin1Char('?');
    }
    return shown;
}

inline QStringList rowNames(ClustersTableView* table) {
    QStringList names;
    for (int row = 0; row < table->numberOfRows(); ++row) {
        ClusterCellView* cell = table->viewAtRow(row, true);
        names.append(cell ? cell->textField()->text() : QString());
    }
    return names;
}

// The favourites as stored under "CLUSTER_ITEMS"; false when the key holds no archive.
inline bool storedFavourites(ZRVPNCountryList* list) {
    const QVariant value =
        platform::UserDefaults::standardUserDefaults().objectForKey(ClustersVC::ClusterItemsKey);
    return value.userType() == QMetaType::QByteArray &&
           ZRVPNCountry::unarchiveCountries(value.toByteArray(), list);
}

// Stores the countries, starred, as an earlier run of the list left them.
inline void storeFavourites(const ZRVPNCountryList& list) {
    for (const ZRVPNCountryPtr& c : list) {
        c->setClusterFavourited(true);
    }
    platform::UserDefaults::standardUserDefaults().setObject(
        ZRVPNCountry::archivedDataWithCountries(list), ClustersVC::ClusterItemsKey);
}

// Each test's own XDG config folder (the user defaults), English texts and an
// engine without countries.
class Home {
public:
    Home() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
        LocalString::setAppLanguageCode(QStringLiteral("en"));
        ZRVPNManager::sharedManager()->setAvailableCountries(ZRVPNCountryList());
        ZRVPNManager::sharedManager()->setCurrentCountry(ZRVPNCountryPtr());
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace clusterstest
