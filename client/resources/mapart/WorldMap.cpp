/*
 * Reads an SVG world map into countries made of closed rings and answers questions about them: a
 * country by code, the bounds of several, a point to mark one, its separate pieces of land. load
 * comes first; simplify then thins the stored rings in place, so later answers come from the
 * thinned outlines. A country's largest ring stands for the whole: simplify always keeps it,
 * anchor looks for its point there, and pieces takes its winding as that of land.
 */
#include "WorldMap.h"

#include "MapGeometry.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// Accepts four numbers parted by spaces or commas. Anything else gives a null rectangle, which
// load reports as a missing view box.
QRectF parseViewBox(const QString& text) {
    const QStringList parts =
        text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    if (parts.size() != 4) {
        return QRectF();
    }
    QVector<qreal> values;
    for (const QString& part : parts) {
        bool ok = false;
        values.append(part.toDouble(&ok));
        if (!ok) {
            return QRectF();
        }
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

// Returns a pointer into country.rings, valid only while that list is unchanged, or null when it
// is empty. Starting at -1 lets a ring of zero area be chosen if there is no better one.
const QPolygonF* largestRing(const WorldMap::Country& country) {
    const QPolygonF* largest = nullptr;
    qreal area = -1;
    for (const QPolygonF& ring : country.rings) {
        const qreal a = mapgeometry::ringArea(ring);
        if (a > area) {
            area = a;
            largest = &ring;
        }
    }
    return largest;
}

// The middle of the widest inside stretch of the horizontal line at `y`.
QPointF middleOfWidestSpan(const QPolygonF& ring, qreal y) {
    QVector<qreal> crossings;
    for (int i = 0; i < ring.size(); ++i) {
        const QPointF& a = ring[i];
        const QPointF& b = ring[(i + 1) % ring.size()];
        // Counting only one side as "on the line" makes a corner at exactly y count once where the
        // outline passes through, so crossings come in pairs. It also skips level edges, which
        // would divide by zero below.
        if ((a.y() <= y) != (b.y() <= y)) {
            crossings.append(a.x() + (y - a.y()) * (b.x() - a.x()) / (b.y() - a.y()));
        }
    }
    std::sort(crossings.begin(), crossings.end());
    QPointF best(ring.boundingRect().center().x(), y);
    qreal widest = -1;
    // Sorted crossings alternate between entering and leaving the ring. With 1, 3, 6, 10 the
    // inside stretches are 1 to 3 and 6 to 10, and x becomes 8. Without crossings, the middle of
    // the bounding box stands.
    for (int i = 0; i + 1 < crossings.size(); i += 2) {
        if (crossings[i + 1] - crossings[i] > widest) {
            widest = crossings[i + 1] - crossings[i];
            best = QPointF((crossings[i] + crossings[i + 1]) / 2, y);
        }
    }
    return best;
}

} // namespace

// On failure the countries read so far may remain, so the map is to be used only after a return of
// true.
bool WorldMap::load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    m_countries.clear();
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        const auto attributes = xml.attributes();
        if (xml.name() == QLatin1String("svg")) {
            m_viewBox = parseViewBox(attributes.value(QLatin1String("viewBox")).toString());
            continue;
        }
        if (xml.name() != QLatin1String("path")) {
            continue;
        }
        Country country;
        country.code = attributes.value(QLatin1String("id")).toString();
        country.name = attributes.value(QLatin1String("aria-label")).toString();
        QString why;
        if (!mapgeometry::parsePathData(attributes.value(QLatin1String("d")).toString(),
                                        &country.rings, &why)) {
            *error = QStringLiteral("%1: country %2: %3").arg(path, country.code, why);
            return false;
        }
        // A path without an id or without a usable ring is passed over, but path data that cannot
        // be parsed fails the whole load, id or not.
        if (!country.code.isEmpty() && !country.rings.isEmpty()) {
            m_countries.append(country);
        }
    }
    // Malformed XML also ends the loop above, so this check is what tells it from a normal end.
    if (xml.hasError()) {
        *error = QStringLiteral("%1: %2").arg(path, xml.errorString());
        return false;
    }
    if (m_viewBox.isEmpty() || m_countries.isEmpty()) {
        *error = QStringLiteral("%1: no view box or no countries").arg(path);
        return false;
    }
    return true;
}

// The pointer leads into m_countries and does not survive another load.
const WorldMap::Country* WorldMap::country(const QString& code) const {
    for (const Country& country : m_countries) {
        if (country.code == code) {
            return &country;
        }
    }
    return nullptr;
}

void WorldMap::simplify(qreal tolerance, qreal minimumIslandArea) {
    for (Country& country : m_countries) {
        // The largest ring is recognised by its address, so the new rings are gathered in `kept`
        // and country.rings is replaced only after the loop.
        const QPolygonF* largest = largestRing(country);
        QVector<QPolygonF> kept;
        for (const QPolygonF& ring : country.rings) {
            if (&ring != largest && mapgeometry::ringArea(ring) < minimumIslandArea) {
                continue;
            }
            QPolygonF simplified = mapgeometry::simplifyRing(ring, tolerance);
            // A largest ring too small or thin for the tolerance keeps its full outline rather
            // than vanishing.
            if (simplified.isEmpty() && &ring == largest) {
                simplified = ring;
            }
            if (!simplified.isEmpty()) {
                kept.append(simplified);
            }
        }
        country.rings = kept;
    }
}

QVector<QVector<QPolygonF>> WorldMap::pieces(const Country& country) {
    const QPolygonF* largest = largestRing(country);
    if (!largest) {
        return {};
    }
    // A hole winds the other way round than the land around it.
    auto winding = [](const QPolygonF& ring) {
        // Twice the signed area; its sign gives the direction, which ringArea drops.
        qreal twice = 0;
        for (int i = 0; i < ring.size(); ++i) {
            const QPointF& a = ring[i];
            const QPointF& b = ring[(i + 1) % ring.size()];
            twice += a.x() * b.y() - b.x() * a.y();
        }
        return twice > 0;
    };
    const bool landWinding = winding(*largest);
    QVector<QVector<QPolygonF>> pieces;
    // outers[i] is the outer ring of pieces[i]. It points into country.rings, since the elements
    // of `pieces` can move as that list grows. Lone rings added later go to `pieces` only, behind
    // these, so the indexes still match.
    QVector<const QPolygonF*> outers;
    for (const QPolygonF& ring : country.rings) {
        if (winding(ring) == landWinding) {
            pieces.append({ring});
            outers.append(&ring);
        }
    }
    for (const QPolygonF& ring : country.rings) {
        if (winding(ring) == landWinding) {
            continue;
        }
        // Into the smallest piece that holds it; a lone opposite ring is land.
        int holder = -1;
        for (int i = 0; i < outers.size(); ++i) {
            // Only the ring's first point is tested, which is enough as long as outlines do not
            // cross. If pieces of area 100 and 10 both hold it, the hole goes to the one of 10.
            if (outers[i]->containsPoint(ring.first(), Qt::OddEvenFill) &&
                (holder < 0 ||
                 mapgeometry::ringArea(*outers[i]) < mapgeometry::ringArea(*outers[holder]))) {
                holder = i;
            }
        }
        if (holder >= 0) {
            pieces[holder].append(ring);
        } else {
            pieces.append({ring});
        }
    }
    return pieces;
}

// Every ring counts, so a far-off island widens the result.
QRectF WorldMap::bounds(const QStringList& codes) const {
    QRectF united;
    for (const QString& code : codes) {
        if (const Country* c = country(code)) {
            for (const QPolygonF& ring : c->rings) {
                united = united.isNull() ? ring.boundingRect() : united | ring.boundingRect();
            }
        }
    }
    return united;
}

// A code that is not on the map gets the centre of the view box.
QPointF WorldMap::anchor(const QString& code) const {
    const Country* c = country(code);
    const QPolygonF* ring = c ? largestRing(*c) : nullptr;
    if (!ring) {
        return m_viewBox.center();
    }
    const QPointF centroid = mapgeometry::ringCentroid(*ring);
    // A crescent-shaped country can have its centroid outside its outline; the point then moves
    // sideways, at the same height, into the widest stretch of land.
    if (ring->containsPoint(centroid, Qt::OddEvenFill)) {
        return centroid;
    }
    return middleOfWidestSpan(*ring, centroid.y());
}
