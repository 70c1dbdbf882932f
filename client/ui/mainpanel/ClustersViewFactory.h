#pragma once

class QWidget;

// Makes the country list that fills the main panel's list container. The list
// posts "NT_CLUSTERS_SELECT" (user info "currentCountry") whenever a country is
// chosen, and again on every "NOTIFICATION_LOADING_END"; it covers itself
// between "NOTIFICATION_LOADING_START" and "NOTIFICATION_LOADING_END".
class ClustersViewFactory {
public:
    static QWidget* make(QWidget* container);
};
