#pragma once

#include <QColor>
#include <QString>

// The map's colours, read from the interface's colour table.
struct MapPalette {
    QColor land;
    QColor border;
    QColor highlight;
    QColor pin;
    QColor ocean;

    bool load(const QString& colorsJson, QString* error);
};
