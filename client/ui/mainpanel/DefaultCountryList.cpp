/*
 * Shows the engine's countries as rows and keeps one of them chosen. Countries come from the
 * manager at construction and from its loaded notification later; both ways lead through
 * setCountries, which rebuilds the rows and ends in select. Row i of the widget stands for entry i
 * of m_countries, so the two must change together. A choice by code and a click by the user both
 * end in postSelection, and m_filling keeps row changes made by code from being taken for clicks.
 */
#include "DefaultCountryList.h"

#include "FlagUtils.h"
#include "LocalString.h"
#include "NamedColor.h"
#include "ZRVPNManager.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

using platform::NamedColor;
using platform::NotificationCenter;

DefaultCountryList::DefaultCountryList(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("DefaultCountryList"));
    m_title = new QLabel(LocalString::forKey(QStringLiteral("tab_all_locations")), this);
    m_title->setObjectName(QStringLiteral("labelTitle"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(9.5);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, NamedColor::named(QStringLiteral("SecondaryText")));
    m_title->setPalette(titlePalette);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("tableAllLocations"));
    m_list->setAccessibleName(m_title->text());
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(22, 16));
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, NamedColor::named(QStringLiteral("Background2")));
    listPalette.setColor(QPalette::Text, NamedColor::named(QStringLiteral("Text")));
    listPalette.setColor(QPalette::Highlight,
                         NamedColor::named(QStringLiteral("SelectionBackground")));
    listPalette.setColor(QPalette::HighlightedText, NamedColor::named(QStringLiteral("Text")));
    m_list->setPalette(listPalette);
    connect(m_list, &QListWidget::currentRowChanged, this, &DefaultCountryList::onRowChanged);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_title);
    layout->setAlignment(m_title, Qt::AlignLeft);
    m_title->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(m_list, 1);

    NotificationCenter* center = NotificationCenter::defaultCenter();
    m_observers << center->addObserver(
        ZRVPNManager::NotificationClustersLoaded, this, [this](const platform::Notification& n) {
            // A missing or differently typed value converts to an empty list, which empties the
            // rows and leaves nothing chosen.
            setCountries(
                n.userInfo.value(ZRVPNManager::ClustersArrayKey).value<ZRVPNCountryList>());
        });
    m_observers << center->addObserver(
        QStringLiteral("NOTIFICATION_LOADING_START"), this,
        [this](const platform::Notification&) { m_list->setEnabled(false); });
    m_observers << center->addObserver(QStringLiteral("NOTIFICATION_LOADING_END"), this,
                                       [this](const platform::Notification&) {
                                           m_list->setEnabled(true);
                                           // The main panel hands a choice to the engine only when
                                           // the engine's status allows it, so a choice it held
                                           // back gets another chance here.
                                           postSelection();
                                       });
    // Countries that were loaded earlier bring no new notification, so they are fetched here. The
    // choice is posted from inside the constructor: a receiver that subscribes later hears of it
    // only with the next post.
    setCountries(ZRVPNManager::sharedManager()->availableCountries());
}

DefaultCountryList::~DefaultCountryList() {
    for (NotificationCenter::Token token : m_observers) {
        NotificationCenter::defaultCenter()->removeObserver(token);
    }
}

ZRVPNCountryPtr DefaultCountryList::defaultCountry(const ZRVPNCountryList& countries) {
    for (const ZRVPNCountryPtr& country : countries) {
        if (country && country->isDefault()) {
            return country;
        }
    }
    // With no country marked default the first one wins, and an empty list gives a null pointer.
    // setCountries passes a list already rid of nulls.
    return countries.isEmpty() ? ZRVPNCountryPtr() : countries.first();
}

void DefaultCountryList::setCountries(const ZRVPNCountryList& countries) {
    m_countries.clear();
    for (const ZRVPNCountryPtr& country : countries) {
        // Nulls are dropped before rows are made, so row and index agree: A, null, B becomes row 0
        // for A and row 1 for B.
        if (country) {
            m_countries << country;
        }
    }
    // Clearing the widget can move its current row, and onRowChanged must not take that for a
    // click.
    m_filling = true;
    m_list->clear();
    for (const ZRVPNCountryPtr& country : m_countries) {
        // Passing the list as parent appends the item as the next row and gives the list ownership
        // of it.
        auto* item = new QListWidgetItem(
            FlagUtils::defaultInstance()->getFlagForCountryCode(country->countryIso()).icon(),
            country->countryName(), m_list);
        item->setSizeHint(QSize(0, 30));
    }
    m_filling = false;
    // The choice is kept by name across a new list; else the default is chosen.
    ZRVPNCountryPtr choice;
    for (const ZRVPNCountryPtr& country : m_countries) {
        if (m_selected && country->countryName() == m_selected->countryName()) {
            // The new list's own object is taken, not the old one of the same name, because select
            // looks up its row with indexOf.
            choice = country;
            break;
        }
    }
    select(choice ? choice : defaultCountry(m_countries));
}

void DefaultCountryList::select(const ZRVPNCountryPtr& country) {
    m_selected = country;
    m_filling = true;
    // Row -1 means no current row. Without the guard around this call onRowChanged would post as
    // well, and one choice would be announced twice.
    m_list->setCurrentRow(country ? m_countries.indexOf(country) : -1);
    m_filling = false;
    postSelection();
}

void DefaultCountryList::postSelection() {
    if (!m_selected) {
        // Losing the choice is not announced: receivers keep the last country they were told of.
        return;
    }
    QVariantMap userInfo;
    userInfo.insert(QStringLiteral("currentCountry"), QVariant::fromValue(m_selected));
    NotificationCenter::defaultCenter()->post(QStringLiteral("NT_CLUSTERS_SELECT"), userInfo);
}

void DefaultCountryList::onRowChanged(int row) {
    // The widget reports row -1 when nothing is current; the range check also keeps at() within
    // the list.
    if (m_filling || row < 0 || row >= m_countries.size()) {
        return;
    }
    m_selected = m_countries.at(row);
    postSelection();
}
