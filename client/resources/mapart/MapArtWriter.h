#pragma once

#include "MapPalette.h"
#include "MapRegion.h"
#include "WorldMap.h"

#include <QByteArray>
#include <QString>

// Writes the map's pictures as SVG on the world map's own view box, so that
// they lie exactly on each other at any size. Their animations use only what
// Qt's SVG renderer plays: animateColor on fill and stroke, and
// animateTransform (no opacity animation, no key times, no clip paths). Qt
// leaves an animated stroke or fill on the painter for the shapes drawn after
// it, so every shape there names its own fill and stroke.
class MapArtWriter {
public:
    MapArtWriter(const WorldMap& map, const MapPalette& palette);

    // How much of a light behind the connecting map's land shows through it.
    static constexpr qreal kLandLightThrough = 0.45;
    // Borders are hairlines of this many pixels at any size (a thin stroke
    // that scales costs Qt several times more to draw).
    static constexpr qreal kBorderPixels = 0.7;
    // The map's width in the main panel, in pixels: where a picture must match
    // the still map, it is made for this size.
    static constexpr qreal kPanelMapWidth = 484;
    // The land is a shade lighter in the north, so the map has some depth.
    static QColor landNorth(const MapPalette& palette);
    static QColor landSouth(const MapPalette& palette);

    // The calm map of the disconnected look.
    QString world() const;
    // The map while connecting: a light sweeps over the land from west to
    // east, lighting the network's nodes as it passes, while packets run along
    // a few links. `landPng` is the still map as a picture whose land lets the
    // light behind it through (mapraster::seeThroughLand); a picture is cheap
    // to repaint at every frame, where the map's outlines are not.
    QString connecting(const QByteArray& landPng) const;
    // One region lit in the accent colour with a soft pulse and a location pin
    // with ripples; transparent elsewhere, to lie over the still map.
    QString region(const MapRegion& region) const;

private:
    QString open() const;
    QString countryPaths(const QStringList& codes, bool withIds) const;
    QString pin(const QPointF& at, const QColor& rippleEnd) const;
    QString beam() const;
    QString network() const;

    const WorldMap& m_map;
    const MapPalette& m_palette;
};
