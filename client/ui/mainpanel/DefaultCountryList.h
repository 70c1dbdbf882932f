#pragma once

#include "NotificationCenter.h"
#include "ZRVPNCountry.h"

#include <QWidget>

class QLabel;
class QListWidget;

// A plain list of the engine's countries with their flags. It chooses the
// default country (the first marked default, else the first) whenever the
// countries arrive and nothing is chosen, lets the user choose another, and
// announces every choice with "NT_CLUSTERS_SELECT"; after each loading end it
// announces its choice again. The list is disabled while the main panel waits.
class DefaultCountryList : public QWidget {
    Q_OBJECT
public:
    explicit DefaultCountryList(QWidget* parent = nullptr);
    ~DefaultCountryList() override;

    ZRVPNCountryList countries() const { return m_countries; }
    ZRVPNCountryPtr selectedCountry() const { return m_selected; }
    QListWidget* listWidget() const { return m_list; }

    // The country that the list chooses by itself.
    static ZRVPNCountryPtr defaultCountry(const ZRVPNCountryList& countries);

private:
    void setCountries(const ZRVPNCountryList& countries);
    void select(const ZRVPNCountryPtr& country);
    void postSelection();
    void onRowChanged(int row);

    QLabel* m_title = nullptr;
    QListWidget* m_list = nullptr;
    ZRVPNCountryList m_countries;
    ZRVPNCountryPtr m_selected;
    bool m_filling = false;
    QList<platform::NotificationCenter::Token> m_observers;
};
