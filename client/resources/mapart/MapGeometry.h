#pragma once

#include <QPolygonF>
#include <QString>
#include <QVector>

// Plain geometry of the map's outlines: a country is a list of closed rings.
namespace mapgeometry {

// Reads SVG path data made of straight lines (M, L, H, V, Z, absolute or
// relative) into closed rings. Curves are refused: the world map has none, and
// a package update that brings them must fail the build, not draw wrongly.
bool parsePathData(const QString& data, QVector<QPolygonF>* rings, QString* error);

// The ring with fewer points, no point further than `tolerance` from the
// original outline (Douglas-Peucker); a ring of fewer than 3 points is empty.
QPolygonF simplifyRing(const QPolygonF& ring, qreal tolerance);

qreal ringArea(const QPolygonF& ring);
// The centre of mass of the ring's area (its vertex mean when it has none).
QPointF ringCentroid(const QPolygonF& ring);

// Compact path data for rings: relative coordinates rounded to 1/100.
QString pathData(const QVector<QPolygonF>& rings);

} // namespace mapgeometry
