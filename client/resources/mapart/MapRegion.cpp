/*
 * Builds the fixed table of map regions, each with an image name, the country codes to light and
 * the country that carries the pin. WorldMap compares codes exactly; its bounds() passes over an
 * unknown code and its anchor() falls back to the middle of the map, so a mistyped code raises no
 * error there.
 */
#include "MapRegion.h"

QVector<MapRegion> MapRegion::all() {
    // Each line but the last must end in a space, or the codes on either side of the break would
    // merge into one.
    const QString europe = QStringLiteral(
        "ad al at ax ba be bg by ch cy cz de dk ee es fi fo fr gb gg gi gr hr hu ie im is it je "
        "li lt lu lv mc md me mk mt nl no pl pt ro rs se si sk sm va xk");
    const QString southAmerica = QStringLiteral("ar bo br cl co ec fk gf gy pe py sr uy ve");
    const QString africa = QStringLiteral(
        "ao bf bi bj bw cd cf cg ci cm cv dj dz eg eh er et ga gh gm gn gq gw ke km lr ls ly ma "
        "mg ml mr mu mw mz na ne ng re rw sc sd sl sn so ss st sz td tg tn tz ug yt za zm zw");
    // kr is listed here and also has a region of its own: regions may overlap.
    const QString eastAsia =
        QStringLiteral("bn cn hk id jp kh kp kr la mm mn mo my ph sg th tl tw vn");
    auto codes = [](const QString& list) { return list.split(' ', Qt::SkipEmptyParts); };
    return {
        {QStringLiteral("map_region_eu"), codes(europe), QStringLiteral("cz")},
        {QStringLiteral("map_region_ukraine"), codes(QStringLiteral("ua")), QStringLiteral("ua")},
        {QStringLiteral("map_region_india"), codes(QStringLiteral("in")), QStringLiteral("in")},
        {QStringLiteral("map_region_korea"), codes(QStringLiteral("kr")), QStringLiteral("kr")},
        {QStringLiteral("map_region_us"), codes(QStringLiteral("us ca")), QStringLiteral("us")},
        {QStringLiteral("map_region_brasil"), codes(southAmerica), QStringLiteral("br")},
        {QStringLiteral("map_region_africa"), codes(africa), QStringLiteral("cf")},
        {QStringLiteral("map_region_eastasia"), codes(eastAsia), QStringLiteral("cn")},
        {QStringLiteral("map_region_mexico"), codes(QStringLiteral("mx")), QStringLiteral("mx")},
        {QStringLiteral("map_region_australia"), codes(QStringLiteral("au nz")),
         QStringLiteral("au")},
    };
}
