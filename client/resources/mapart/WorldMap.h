#pragma once

#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

// The packaged world map: its view box and one outline per country, named by
// the country's ISO code in lower case.
class WorldMap {
public:
    struct Country {
        QString code;
        QString name;
        QVector<QPolygonF> rings;
    };

    bool load(const QString& path, QString* error);

    QRectF viewBox() const { return m_viewBox; }
    const QVector<Country>& countries() const { return m_countries; }
    const Country* country(const QString& code) const;

    // Drops points closer than `tolerance` to the outline and islands smaller
    // than `minimumIslandArea` (a country keeps its largest ring whatever its
    // size, so a small island state stays on the map).
    void simplify(qreal tolerance, qreal minimumIslandArea);

    // The country's rings as separate pieces of land, each an outer ring with
    // the holes (enclaves of other countries) inside it. Qt's renderer fills
    // a few small paths much faster than one large path.
    static QVector<QVector<QPolygonF>> pieces(const Country& country);

    // The bounds of the countries' outlines; empty when none is on the map.
    QRectF bounds(const QStringList& codes) const;
    // A point inside the country's largest ring, near its middle.
    QPointF anchor(const QString& code) const;

private:
    QRectF m_viewBox;
    QVector<Country> m_countries;
};
