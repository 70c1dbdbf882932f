/*
 * Builds SVG text for three pictures: the plain land with an id for each country, an animated
 * network with a light sweeping over the map, and a pulsing region with a pin. Each picture starts
 * with open() and adds its own closing tag, and all of them use the map's view box as coordinates.
 * Order in the text is order of painting, so the parts cannot be swapped freely. The methods are
 * const and draw on the map, the palette and their arguments alone.
 */
#include "MapArtWriter.h"

#include "MapGeometry.h"

#include <QtMath>

namespace {

// Qt's renderer moves a transform through a list of more than two values by
// the whole animation's progress within each step, so it jumps from step to
// step: every transform here moves from one value to another (or through a
// list that mirrors itself), and only colours step through lists.

// One cycle of the connecting look: the light crosses the map, then rests.
const qreal kSweepSeconds = 3.0;
// The beam and the node flashes both repeat with this period; with different ones the flashes
// would drift away from the light.
const qreal kSweepPeriod = 4.5;
const qreal kBeamWidth = 260;
// One breath of a lit region and of its pin's ripples.
const qreal kPulsePeriod = 2.4;

QString hex(const QColor& color) {
    return color.name(QColor::HexRgb).toUpper();
}

// Writes at most two decimals and strips trailing zeros, then the point: 12.50 becomes 12.5 and
// 100.00 becomes 100. The zeros of a whole number stay, because the loop stops once the point is
// gone. A tiny negative such as -0.001 ends as -0 and is turned into 0.
QString num(qreal value) {
    QString text = QString::number(value, 'f', 2);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.'))) {
        text.chop(1);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString seconds(qreal value) {
    return num(value) + 's';
}

QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

QString colorValues(const QVector<QColor>& colors) {
    QStringList values;
    for (const QColor& color : colors) {
        values << hex(color);
    }
    return values.join(';');
}

// A link between two nodes: an arc of a circle that bows towards the north by
// a sixth of its length, so that a packet can run along it by turning about
// the circle's centre.
struct Link {
    QPointF from;
    QPointF to;
    QPointF centre;
    qreal radius = 0;
    qreal sweepDegrees = 0; // from `from` to `to`, clockwise on screen when positive
};

// The radius follows from chord and bow. From (0, 0) to (60, 0) the length is 60 and the bow 10,
// so the radius is (900 + 100) / 20 = 50, the centre (30, 40) and the top of the arc (30, -10).
// The bow is a fixed share of the length, so the turn is about 73.74 degrees either way. The
// points must differ, since the length is a divisor.
Link link(const QPointF& from, const QPointF& to) {
    Link arc;
    arc.from = from;
    arc.to = to;
    const QPointF chord = to - from;
    const qreal length = std::hypot(chord.x(), chord.y());
    const qreal bow = length / 6;
    arc.radius = (length * length / 4 + bow * bow) / (2 * bow);
    // A unit vector square to the chord. It is flipped to point down the screen, where y grows, so
    // the centre lies south and the arc bows north.
    QPointF away(-chord.y() / length, chord.x() / length);
    if (away.y() < 0) {
        away = -away;
    }
    arc.centre = (from + to) / 2 + away * (arc.radius - bow);
    auto angle = [&arc](const QPointF& p) {
        return qRadiansToDegrees(std::atan2(p.y() - arc.centre.y(), p.x() - arc.centre.x()));
    };
    // Brings the difference into -180 to 180, the short way round: from 170 to -170 degrees the
    // plain difference is -340, which becomes 20.
    arc.sweepDegrees = std::remainder(angle(to) - angle(from), 360.0);
    return arc;
}

} // namespace

// lighter(112) multiplies the colour's HSV value by 1.12, and darker(108) below divides it by
// 1.08. The two are the ends of the land's gradient.
QColor MapArtWriter::landNorth(const MapPalette& palette) {
    return palette.land.lighter(112);
}

QColor MapArtWriter::landSouth(const MapPalette& palette) {
    return palette.land.darker(108);
}

MapArtWriter::MapArtWriter(const WorldMap& map, const MapPalette& palette)
    : m_map(map)
    , m_palette(palette) {}

// The size is used for width and height and again in the view box, so one map unit is one pixel at
// the natural size. The svg element is left open for the caller to close.
QString MapArtWriter::open() const {
    const QRectF box = m_map.viewBox();
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.2\" "
               "baseProfile=\"tiny\" width=\"%1\" height=\"%2\" viewBox=\"%3 %4 %1 %2\">\n")
        .arg(num(box.width()), num(box.height()), num(box.x()), num(box.y()));
}

// An empty list of codes means every country. The paths come in the map's order, and a code the
// map does not have adds nothing.
QString MapArtWriter::countryPaths(const QStringList& codes, bool withIds) const {
    QString paths;
    for (const WorldMap::Country& country : m_map.countries()) {
        if (!codes.isEmpty() && !codes.contains(country.code)) {
            continue;
        }
        const QVector<QVector<QPolygonF>> pieces = WorldMap::pieces(country);
        // An id may occur once in a document. A country of three pieces therefore gets a group
        // that bears the id, while a country of one piece has it on the path itself.
        const bool group = withIds && pieces.size() > 1;
        if (group) {
            paths += QStringLiteral("<g id=\"%1\">").arg(country.code);
        }
        for (const QVector<QPolygonF>& piece : pieces) {
            paths += withIds && !group
                         ? QStringLiteral("<path id=\"%1\" d=\"%2\"/>")
                               .arg(country.code, mapgeometry::pathData(piece))
                         : QStringLiteral("<path d=\"%1\"/>").arg(mapgeometry::pathData(piece));
        }
        paths += group ? QStringLiteral("</g>\n") : QStringLiteral("\n");
    }
    return paths;
}

QString MapArtWriter::world() const {
    const QRectF box = m_map.viewBox();
    // The gradient is laid out in map coordinates, so it runs once from the top of the map to the
    // bottom. In the default units each path would show the full gradient within its own bounds.
    return open() +
           QStringLiteral("<defs><linearGradient id=\"land\" gradientUnits=\"userSpaceOnUse\" "
                          "x1=\"0\" y1=\"%1\" x2=\"0\" y2=\"%2\">"
                          "<stop offset=\"0\" stop-color=\"%3\"/>"
                          "<stop offset=\"1\" stop-color=\"%4\"/>"
                          "</linearGradient></defs>\n")
               .arg(num(box.top()), num(box.bottom()), hex(landNorth(m_palette)),
                    hex(landSouth(m_palette))) +
           QStringLiteral("<g id=\"world\" fill=\"url(#land)\" stroke=\"%1\" stroke-width=\"%2\" "
                          "stroke-linejoin=\"round\" vector-effect=\"non-scaling-stroke\">\n")
               .arg(hex(m_palette.border), num(kBorderPixels)) +
           countryPaths({}, true) + QStringLiteral("</g>\n</svg>\n");
}

QString MapArtWriter::beam() const {
    const QRectF box = m_map.viewBox();
    const QColor glow = mix(m_palette.highlight, QColor(Qt::white), 0.45);
    // A long soft tail behind a brighter edge. It lies behind the land, so
    // only the land lights up.
    const QString stops =
        QStringLiteral("<stop offset=\"0\" stop-color=\"%1\" stop-opacity=\"0\"/>"
                       "<stop offset=\"0.5\" stop-color=\"%1\" stop-opacity=\"0.3\"/>"
                       "<stop offset=\"0.8\" stop-color=\"%2\" stop-opacity=\"0.9\"/>"
                       "<stop offset=\"1\" stop-color=\"%2\" stop-opacity=\"0\"/>")
            .arg(hex(m_palette.highlight), hex(glow));
    // It crosses the map in the sweep's time and goes on beyond the east edge
    // at the same speed for the rest of the period.
    const qreal distance = (box.width() + kBeamWidth) * kSweepPeriod / kSweepSeconds;
    // The rectangle starts wholly outside the west edge. On a map 1000 wide the distance is 1260 *
    // 4.5 / 3 = 1890, a speed of 420 per second, so after 3 seconds the tail has just left the
    // east edge.
    return QStringLiteral("<defs><linearGradient id=\"beam\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">"
                          "%1</linearGradient></defs>\n"
                          "<g id=\"sweep\">"
                          "<animateTransform attributeName=\"transform\" type=\"translate\" "
                          "from=\"0 0\" to=\"%2 0\" dur=\"%3\" repeatCount=\"indefinite\"/>"
                          "<rect x=\"%4\" y=\"%5\" width=\"%6\" height=\"%7\" fill=\"url(#beam)\" "
                          "stroke=\"none\"/></g>\n")
        .arg(stops, num(distance), seconds(kSweepPeriod), num(box.left() - kBeamWidth),
             num(box.top()), num(kBeamWidth), num(box.height()));
}

QString MapArtWriter::network() const {
    const QRectF box = m_map.viewBox();
    const QStringList nodes = {"us", "ca", "mx", "br", "ar", "gb", "de", "es", "ng", "za", "eg",
                               "ke", "sa", "ru", "in", "cn", "jp", "id", "au", "kz", "co"};
    // The ends of each link are in the list of nodes too, so the packets start and arrive at a
    // dot.
    const QVector<QPair<QString, QString>> links = {{"us", "gb"}, {"gb", "in"}, {"br", "za"},
                                                    {"in", "jp"}, {"id", "au"}, {"mx", "co"}};
    const QColor dim = mix(m_palette.land, QColor(Qt::white), 0.16);
    const QColor bright = mix(m_palette.highlight, QColor(Qt::white), 0.6);
    const QColor linkColor = mix(m_palette.land, m_palette.highlight, 0.45);
    QVector<Link> arcs;
    for (const auto& [from, to] : links) {
        arcs << link(m_map.anchor(from), m_map.anchor(to));
    }
    QString svg;

    svg += QStringLiteral("<g id=\"links\" fill=\"none\" stroke=\"%1\" stroke-width=\"1.6\" "
                          "stroke-opacity=\"0.6\" stroke-linecap=\"round\">\n")
               .arg(hex(linkColor));
    for (const Link& arc : arcs) {
        // The turn is below 180 degrees, so the large-arc flag is 0. The sweep flag is 1 for a
        // clockwise turn and has to agree with the sign the packets use, or they would leave the
        // line.
        svg += QStringLiteral("<path d=\"M%1 %2A%3 %3 0 0 %4 %5 %6\"/>\n")
                   .arg(num(arc.from.x()), num(arc.from.y()), num(arc.radius),
                        arc.sweepDegrees > 0 ? QStringLiteral("1") : QStringLiteral("0"),
                        num(arc.to.x()), num(arc.to.y()));
    }
    svg += QStringLiteral("</g>\n");

    // A node flashes when the light's leading edge reaches it, then fades.
    svg += QStringLiteral("<g id=\"nodes\" stroke=\"none\">\n");
    const qreal travel = box.width() + kBeamWidth;
    for (const QString& code : nodes) {
        const QPointF at = m_map.anchor(code);
        // The leading edge starts at the west edge and moves at travel / kSweepSeconds. On a map
        // 1000 wide a node in the middle is reached after 3 * 500 / 1260, about 1.19 seconds.
        const qreal hit = kSweepSeconds * (at.x() - box.left()) / travel;
        QVector<QColor> flash{bright, m_palette.highlight, dim};
        // Nine values make eight equal steps of 4.5 / 8 = 0.5625 seconds. The flash is back to dim
        // after two of them, 1.125 seconds, and the padding keeps the node dim until the light
        // returns.
        while (flash.size() < 9) {
            flash << dim;
        }
        svg += QStringLiteral("<g fill=\"%1\"><animateColor attributeName=\"fill\" values=\"%2\" "
                              "begin=\"%3\" dur=\"%4\" repeatCount=\"indefinite\"/>"
                              "<circle cx=\"%5\" cy=\"%6\" r=\"10\" fill-opacity=\"0.25\"/>"
                              "<circle cx=\"%5\" cy=\"%6\" r=\"4.2\"/></g>\n")
                   .arg(hex(dim), colorValues(flash), seconds(hit), seconds(kSweepPeriod),
                        num(at.x()), num(at.y()));
    }
    svg += QStringLiteral("</g>\n");

    // Packets run along the links, turning about each arc's centre; one leaves
    // as the one before arrives.
    svg += QStringLiteral("<g id=\"packets\" fill=\"%1\" stroke=\"none\">\n").arg(hex(bright));
    for (int i = 0; i < arcs.size(); ++i) {
        const Link& arc = arcs[i];
        // The circle is drawn at the link's start, so a turn from 0 to the sweep angle brings it
        // to the other end. Start and duration both grow by 0.3 seconds per link: the first begins
        // at 0 and takes 1.8, the sixth begins at 1.5 and takes 3.3.
        svg += QStringLiteral("<g><animateTransform attributeName=\"transform\" type=\"rotate\" "
                              "from=\"0 %1 %2\" to=\"%3 %1 %2\" begin=\"%4\" dur=\"%5\" "
                              "repeatCount=\"indefinite\"/>"
                              "<circle cx=\"%6\" cy=\"%7\" r=\"3.6\"/></g>\n")
                   .arg(num(arc.centre.x()), num(arc.centre.y()), num(arc.sweepDegrees),
                        seconds(0.3 * i), seconds(1.8 + 0.3 * i), num(arc.from.x()),
                        num(arc.from.y()));
    }
    svg += QStringLiteral("</g>\n");
    return svg;
}

QString MapArtWriter::connecting(const QByteArray& landPng) const {
    const QRectF box = m_map.viewBox();
    // The ocean comes first, then the beam, the land image and the network. The beam shows just
    // where landPng lets it through. The image is placed on the map's view box, so it has to show
    // that same area for the nodes to sit on their countries.
    return open() +
           QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>\n")
               .arg(num(box.x()), num(box.y()), num(box.width()), num(box.height()),
                    hex(m_palette.ocean)) +
           beam() +
           QStringLiteral("<image x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                          "xlink:href=\"data:image/png;base64,%5\"/>\n")
               .arg(num(box.x()), num(box.y()), num(box.width()), num(box.height()),
                    QString::fromLatin1(landPng.toBase64())) +
           network() + QStringLiteral("</svg>\n");
}

QString MapArtWriter::pin(const QPointF& at, const QColor& rippleEnd) const {
    const QColor rippleStart = mix(m_palette.highlight, QColor(Qt::white), 0.55);
    // The group moves the origin to the anchor, so the shapes inside are drawn around (0, 0),
    // where the pin's tip rests.
    QString svg = QStringLiteral("<g id=\"pin\" transform=\"translate(%1 %2)\">\n")
                      .arg(num(at.x()), num(at.y()));
    // A soft glow on the ground, so that even a small region stands out.
    svg += QStringLiteral("<defs><radialGradient id=\"glow\" cx=\"0.5\" cy=\"0.5\" r=\"0.5\">"
                          "<stop offset=\"0\" stop-color=\"%1\" stop-opacity=\"0.45\"/>"
                          "<stop offset=\"1\" stop-color=\"%1\" stop-opacity=\"0\"/>"
                          "</radialGradient></defs>"
                          "<ellipse rx=\"34\" ry=\"22\" fill=\"url(#glow)\"/>\n")
               .arg(hex(m_palette.highlight));
    // Two ripples on the ground, half a breath apart: each grows while it
    // fades into the region's colour.
    const QVector<QColor> fade{rippleStart, mix(rippleStart, rippleEnd, 0.6), rippleEnd, rippleEnd};
    for (int i = 0; i < 2; ++i) {
        const QString begin = seconds(kPulsePeriod / 2 * i);
        // The ripple has scale 0 until it begins, which hides the second one for its first 1.2
        // seconds. Four colours make three steps of 0.8 seconds, so it reaches the region's colour
        // after 1.6 seconds and grows on unseen for the last 0.8. The jump back to the small size
        // is then not noticed.
        svg += QStringLiteral("<ellipse rx=\"30\" ry=\"12.5\" fill=\"none\" stroke=\"%1\" "
                              "stroke-width=\"2.6\" transform=\"scale(0)\">"
                              "<animateTransform attributeName=\"transform\" type=\"scale\" "
                              "from=\"0.12\" to=\"1\" begin=\"%2\" dur=\"%3\" "
                              "repeatCount=\"indefinite\"/>"
                              "<animateColor attributeName=\"stroke\" values=\"%4\" begin=\"%2\" "
                              "dur=\"%3\" repeatCount=\"indefinite\"/>"
                              "</ellipse>\n")
                   .arg(hex(rippleStart), begin, seconds(kPulsePeriod), colorValues(fade));
    }
    svg += QStringLiteral("<ellipse rx=\"5.5\" ry=\"2.2\" fill=\"#000000\" fill-opacity=\"0.35\" "
                          "stroke=\"none\"/>\n");
    // The pin bobs gently above its shadow.
    svg +=
        QStringLiteral("<g><animateTransform attributeName=\"transform\" type=\"translate\" "
                       "values=\"0 0;0 -2.5;0 0\" dur=\"%1\" repeatCount=\"indefinite\"/>"
                       "<path d=\"M0 0C-2.6-6.2-9.5-11.2-9.5-19.5A9.5 9.5 0 1 1 9.5-19.5"
                       "C9.5-11.2 2.6-6.2 0 0Z\" fill=\"%2\" stroke=\"%3\" stroke-width=\"0.8\"/>"
                       "<circle cy=\"-19.5\" r=\"3.8\" fill=\"%4\" stroke=\"none\"/></g>\n")
            .arg(seconds(kPulsePeriod), hex(m_palette.pin), hex(m_palette.border),
                 hex(m_palette.highlight));
    return svg + QStringLiteral("</g>\n");
}

QString MapArtWriter::region(const MapRegion& region) const {
    const QColor low = mix(m_palette.highlight, m_palette.land, 0.35);
    const QColor high = mix(m_palette.highlight, QColor(Qt::white), 0.12);
    // The land beneath shows through by the remaining 0.12. With a channel of 0.2 in the land and
    // 0.7 in the middle colour, the mix below gives 0.2 + 0.5 * 0.88 = 0.64.
    const qreal opacity = 0.88;
    // What the region shows halfway through its breath, for the ripples to
    // fade into.
    const QColor rest = mix(m_palette.land, mix(low, high, 0.5), opacity);
    // The fill goes from low to high and back, so the loop closes without a jump. The pin is added
    // last, to lie above the lit countries.
    return open() +
           QStringLiteral("<g id=\"region\" fill=\"%1\" fill-opacity=\"%2\">"
                          "<animateColor attributeName=\"fill\" values=\"%1;%3;%1\" dur=\"%4\" "
                          "repeatCount=\"indefinite\"/>\n")
               .arg(hex(low), num(opacity), hex(high), seconds(kPulsePeriod)) +
           countryPaths(region.countries, false) + QStringLiteral("</g>\n") +
           pin(m_map.anchor(region.pinCountry), rest) + QStringLiteral("</svg>\n");
}
