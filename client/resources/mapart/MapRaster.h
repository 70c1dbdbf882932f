#pragma once

#include "MapPalette.h"
#include "WorldMap.h"

#include <QByteArray>
#include <QColor>

namespace mapraster {

// The land colour that, drawn with `opacity` over `behind`, shows as `shown`.
QColor seeThrough(const QColor& shown, const QColor& behind, qreal opacity);

// The still map as a PNG of `width` pixels, with opaque sea and land that lets
// `landOpacity` of what is behind it through: drawn over the sea colour it
// looks like the still map, and a light drawn behind it shows on land only.
QByteArray seeThroughLand(const WorldMap& map, const MapPalette& palette, qreal landOpacity,
                          int width);

} // namespace mapraster
