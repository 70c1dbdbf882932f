/*
 * Paints the world map into a PNG with opaque sea and partly transparent land. seeThrough works
 * out one land colour, and seeThroughLand uses it for both ends of a north-to-south gradient, then
 * fills and outlines the countries one by one.
 */
#include "MapRaster.h"

#include "MapArtWriter.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace mapraster {

QColor seeThrough(const QColor& shown, const QColor& behind, qreal opacity) {
    auto channel = [opacity](qreal s, qreal b) {
        return qBound<qreal>(0, (s - (1 - opacity) * b) / opacity, 1);
    };
    QColor color = QColor::fromRgbF(channel(shown.redF(), behind.redF()),
                                    channel(shown.greenF(), behind.greenF()),
                                    channel(shown.blueF(), behind.blueF()));
    color.setAlphaF(opacity);
    return color;
}

QByteArray seeThroughLand(const WorldMap& map, const MapPalette& palette, qreal landOpacity,
                          int width) {
    const QRectF box = map.viewBox();
    const qreal scale = width / box.width();
    QImage image(width, qRound(box.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(palette.ocean);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The later call acts on the points first: they are shifted to the view box's corner, then
    // scaled to pixels.
    painter.scale(scale, scale);
    painter.translate(-box.topLeft());

    QLinearGradient land(0, box.top(), 0, box.bottom());
    land.setColorAt(0, seeThrough(MapArtWriter::landNorth(palette), palette.ocean, landOpacity));
    land.setColorAt(1, seeThrough(MapArtWriter::landSouth(palette), palette.ocean, landOpacity));
    // As thick as the still map's borders where the picture is shown at the
    // panel's size.
    QPen border(palette.border,
                MapArtWriter::kBorderPixels * width / MapArtWriter::kPanelMapWidth / scale);
    border.setJoinStyle(Qt::RoundJoin);

    for (const WorldMap::Country& country : map.countries()) {
        QPainterPath outline;
        // Rings that wind against the land around them cancel out under this rule and stay open as
        // holes.
        outline.setFillRule(Qt::WindingFill);
        for (const QPolygonF& ring : country.rings) {
            outline.addPolygon(ring);
            outline.closeSubpath();
        }
        // Source, not over: the land replaces the sea, keeping its own alpha.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillPath(outline, land);
        // Borders must blend again, or their smoothed edges would replace the pixels beneath with
        // nearly transparent ones.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.strokePath(outline, border);
    }
    painter.end();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // For PNG, 0 asks for the strongest compression; no picture quality is lost.
    image.save(&buffer, "PNG", 0);
    return png;
}

} // namespace mapraster
