// map-art: draws the main panel's map pictures from the packaged world map at
// build time: the still map "map_world", the animated "connecting" map and the
// ten animated region pictures "map_region_<name>", all on the world map's
// view box. Usage: map-art WORLD_SVG COLORS_JSON OUTPUT_DIR
#include "MapArtWriter.h"
#include "MapPalette.h"
#include "MapRaster.h"
#include "MapRegion.h"
#include "WorldMap.h"

#include <QDir>
#include <QSaveFile>

#include <cstdio>

namespace {

// Outline points closer than this to the drawn line go (a tenth of a pixel at
// the panel's size), and so do islands smaller than a speck.
const qreal kTolerance = 0.2;
const qreal kSmallestIsland = 0.3;
// The connecting map's picture: twice the panel's map width, so that it is
// shown halved there (every pixel the mean of four) and 1:1 on a HiDPI screen.
const int kPictureWidth = 2 * int(MapArtWriter::kPanelMapWidth);
// The region pictures play at every frame while the user is connected: their
// outlines are coarser, still well under a pixel at the panel's size.
const qreal kRegionTolerance = 0.45;
const qreal kRegionSmallestIsland = 2;

bool write(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        std::fprintf(stderr, "map-art: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: map-art WORLD_SVG COLORS_JSON OUTPUT_DIR\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString colors = QString::fromLocal8Bit(argv[2]);
    const QDir output(QString::fromLocal8Bit(argv[3]));
    QString error;
    MapPalette palette;
    WorldMap map;
    if (!palette.load(colors, &error) || !map.load(source, &error)) {
        std::fprintf(stderr, "map-art: %s\n", qPrintable(error));
        return 1;
    }
    for (const MapRegion& region : MapRegion::all()) {
        for (const QString& code : region.countries + QStringList{region.pinCountry}) {
            if (!map.country(code)) {
                std::fprintf(stderr, "map-art: %s names %s, which is not on the map\n",
                             qPrintable(region.image), qPrintable(code));
                return 1;
            }
        }
    }
    map.simplify(kTolerance, kSmallestIsland);
    if (!output.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "map-art: cannot create %s\n", qPrintable(output.path()));
        return 1;
    }

    const MapArtWriter writer(map, palette);
    bool ok = write(output.filePath(QStringLiteral("map_world.svg")), writer.world());
    ok = ok && write(output.filePath(QStringLiteral("connecting.svg")),
                     writer.connecting(mapraster::seeThroughLand(
                         map, palette, 1 - MapArtWriter::kLandLightThrough, kPictureWidth)));
    WorldMap coarse = map;
    coarse.simplify(kRegionTolerance, kRegionSmallestIsland);
    const MapArtWriter regionWriter(coarse, palette);
    for (const MapRegion& region : MapRegion::all()) {
        ok = ok && write(output.filePath(region.image + QStringLiteral(".svg")),
                         regionWriter.region(region));
    }
    return ok ? 0 : 1;
}
