#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// A region of the main panel's map: the image that shows it, the countries it
// lights up and the country whose middle carries the location pin.
struct MapRegion {
    QString image;
    QStringList countries;
    QString pinCountry;

    static QVector<MapRegion> all();
};
