/*
 * Checks the code that reads SVG path data into rings of points, thins and measures those rings,
 * and the map class that groups a country's rings into pieces and finds its bounds and anchor.
 * Each test feeds in small shapes whose results can be worked out by hand, as path text, as
 * polygons or as an SVG file written to a temporary folder. The tests share no state and can run
 * alone or in any order.
 */
#include "MapGeometry.h"
#include "WorldMap.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mapgeometry;

namespace {

// Points are joined by commas and rings by " | ". Numbers get at most six significant digits, so
// tiny floating-point errors from adding up steps do not fail a comparison.
QString ringsText(const QVector<QPolygonF>& rings) {
    QStringList parts;
    for (const QPolygonF& ring : rings) {
        QStringList points;
        for (const QPointF& p : ring) {
            points << QStringLiteral("%1 %2").arg(p.x()).arg(p.y());
        }
        parts << points.join(',');
    }
    return parts.join(" | ");
}

QPolygonF polygon(std::initializer_list<QPointF> points) {
    return QPolygonF(QVector<QPointF>(points));
}

// With y growing downwards, as in SVG, right and then down is clockwise. The reversed ring starts
// at (x, y + side), which matters where rings are compared point by point.
QPolygonF square(qreal x, qreal y, qreal side, bool clockwise) {
    QPolygonF ring = polygon({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
    if (!clockwise) {
        std::reverse(ring.begin(), ring.end());
    }
    return ring;
}

} // namespace

// The build-time reading and thinning of the packaged world map's outlines.
class TestMapGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void test_parsePathData_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("rings"); // empty with an error: refused
        QTest::newRow("relative move then implicit lines") << "m 10,10 5,0 0,5 z"
                                                           << "10 10,15 10,15 15";
        // The second move counts from 10,10, where the first ring began, and gives 11,11; counted
        // from that ring's last point it would give 16,16.
        QTest::newRow("after a close the pen is back at the ring's start")
            << "m 10,10 5,0 0,5 z m 1,1 2,0 0,2 z"
            << "10 10,15 10,15 15 | 11 11,13 11,13 13";
        QTest::newRow("absolute commands") << "M10 10 L20 10 L20 20 Z"
                                           << "10 10,20 10,20 20";
        QTest::newRow("horizontal and vertical lines") << "M0 0 H4 V3 h-2 Z"
                                                       << "0 0,4 0,4 3,2 3";
        // A sign or a second decimal point starts a new number, so this splits into 1, -1, 10e-1,
        // .5, -.5 and 1: from (1, -1) the steps are (1, 0.5) and (-0.5, 1).
        QTest::newRow("numbers run together and exponents") << "m1-1 10e-1.5-.5,1z"
                                                            << "1 -1,2 -0.5,1.5 0.5";
        QTest::newRow("a closing point equal to the start is dropped") << "M0 0 L4 0 L4 4 L0 0 Z"
                                                                       << "0 0,4 0,4 4";
        QTest::newRow("a ring of fewer than three points is no land")
            << "M0 0 L4 0 Z M10 10 L14 10 L14 14 Z"
            << "10 10,14 10,14 14";
        QTest::newRow("curves are refused") << "M0 0 C1 1 2 2 3 3 Z"
                                            << "";
        QTest::newRow("numbers before a command are refused") << "10 10 L 5 5"
                                                              << "";
        QTest::newRow("a lone coordinate is refused") << "M0 0 L4"
                                                      << "";
    }
    void test_parsePathData() {
        QFETCH(QString, data);
        QFETCH(QString, rings);
        QVector<QPolygonF> parsed;
        QString error;
        const bool ok = parsePathData(data, &parsed, &error);
        // An empty expectation stands for failure, so no row can ask for a successful parse that
        // yields no rings.
        if (rings.isEmpty()) {
            QVERIFY(!ok);
            QVERIFY(!error.isEmpty());
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(ringsText(parsed), rings);
    }

    // Written path data reads back as the same rings, to 1/100.
    void test_pathDataRoundTrip() {
        const QVector<QPolygonF> rings{
            polygon({{479.68275, 331.6274}, {480.1, 331.5}, {480.2, 332.9}}),
            polygon({{10.004, 20.006}, {12, 20}, {12, 23.5}, {10, 23}})};
        QVector<QPolygonF> back;
        QString error;
        QVERIFY2(parsePathData(pathData(rings), &back, &error), qPrintable(error));
        QCOMPARE(back.size(), rings.size());
        for (int r = 0; r < rings.size(); ++r) {
            QCOMPARE(back[r].size(), rings[r].size());
            for (int i = 0; i < rings[r].size(); ++i) {
                // Rounding to two decimals moves a coordinate by at most 0.005 (20.006 becomes
                // 20.01); the rest is slack for floating point. The limit holds at each point, so
                // errors may not add up along a ring.
                QVERIFY(qAbs(back[r][i].x() - rings[r][i].x()) <= 0.006);
                QVERIFY(qAbs(back[r][i].y() - rings[r][i].y()) <= 0.006);
            }
        }
    }

    void test_simplifyRing() {
        // A square with points along its sides and a small dent.
        QPolygonF ring;
        for (int i = 0; i < 10; ++i) {
            ring << QPointF(i, 0);
        }
        // The dent stands 0.05 off the side x = 10, half the tolerance, so it goes together with
        // the points along the sides and four corners remain.
        ring << QPointF(10, 0) << QPointF(10, 5) << QPointF(10.05, 5.5) << QPointF(10, 6)
             << QPointF(10, 10) << QPointF(0, 10);
        const QPolygonF thin = simplifyRing(ring, 0.1);
        QCOMPARE(thin.size(), 4);
        for (const QPointF& corner : {QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)}) {
            QVERIFY(thin.contains(corner));
        }
        // A dent deeper than the tolerance stays.
        ring[12] = QPointF(11, 5.5);
        // Index 12 is the dent: the loop fills 0 to 9, then come (10, 0) and (10, 5).
        QVERIFY(simplifyRing(ring, 0.1).contains(QPointF(11, 5.5)));
        QVERIFY(simplifyRing(polygon({{0, 0}, {1, 0}}), 0.1).isEmpty());
        // The middle point is only 0.01 off the line between the others; without it two points are
        // left, which enclose nothing.
        QVERIFY(simplifyRing(polygon({{0, 0}, {5, 0.01}, {10, 0}}), 0.1).isEmpty());
    }

    void test_areaAndCentroid() {
        const QPolygonF ring = square(2, 4, 6, true);
        QCOMPARE(ringArea(ring), 36.0);
        // The area stays positive when the winding is reversed.
        QCOMPARE(ringArea(square(2, 4, 6, false)), 36.0);
        QCOMPARE(ringCentroid(ring), QPointF(5, 7));
    }

    // An enclave (a hole winding the other way) stays with the land around it,
    // so drawing each piece on its own keeps the hole open.
    void test_piecesKeepHolesWithTheirLand() {
        WorldMap::Country country;
        country.code = "za";
        country.rings = {square(0, 0, 100, true), square(40, 40, 10, false),
                         square(200, 0, 20, true), square(300, 300, 5, false)};
        // Four rings give three pieces, because the square from 40 to 50 lies inside the one from
        // 0 to 100. The indexes below also fix the order of the pieces, that of their outer rings.
        const auto pieces = WorldMap::pieces(country);
        QCOMPARE(pieces.size(), 3);
        QCOMPARE(pieces[0].size(), 2); // the mainland and its enclave
        QCOMPARE(pieces[0][1], square(40, 40, 10, false));
        QCOMPARE(pieces[1].size(), 1);
        // A ring winding the other way that lies in no land is land itself.
        QCOMPARE(pieces[2], QVector<QPolygonF>{square(300, 300, 5, false)});
    }

    void test_loadWorldMap() {
        QTemporaryDir folder;
        const QString path = folder.filePath("map.svg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1010 666\">"
                   "<path d=\"m 10,10 100,0 0,100 z\" aria-label=\"Somewhere\" id=\"sw\"/>"
                   "<path d=\"M500 500 L510 500 L505 510 Z\" id=\"ot\"/></svg>");
        file.close();
        WorldMap map;
        QString error;
        QVERIFY2(map.load(path, &error), qPrintable(error));
        QCOMPARE(map.viewBox(), QRectF(0, 0, 1010, 666));
        QCOMPARE(map.countries().size(), 2);
        QCOMPARE(map.country("sw")->name, QStringLiteral("Somewhere"));
        // The shapes span 10 to 110 and 500 to 510 both ways, so together 10 to 510, a side of
        // 500. The unknown code "none" adds nothing.
        QCOMPARE(map.bounds({"sw", "ot", "none"}), QRectF(10, 10, 500, 500));
        QVERIFY(map.country("sw")->rings.first().containsPoint(map.anchor("sw"), Qt::OddEvenFill));

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<svg viewBox=\"0 0 10 10\"><path d=\"M0 0 Q1 1 2 2 Z\" id=\"xx\"/></svg>");
        file.close();
        // The same map object loads again; the curve command Q must make it fail, with the path's
        // id in the message.
        QVERIFY(!map.load(path, &error));
        QVERIFY2(error.contains("xx"), qPrintable(error));
    }

    // A concave country's anchor is inside it, not in the bay its centre of
    // mass falls into.
    void test_anchorOfConcaveCountry() {
        QTemporaryDir folder;
        const QString path = folder.filePath("map.svg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A "C" shape: its centroid lies in the opening.
        file.write("<svg viewBox=\"0 0 100 100\"><path id=\"cc\" d=\"M0 0 H60 V10 H10 V90 H60 "
                   "V100 H0 Z\"/></svg>");
        file.close();
        WorldMap map;
        QString error;
        QVERIFY2(map.load(path, &error), qPrintable(error));
        // The two bars weigh 600 each at x = 30 and the upright 800 at x = 5, so the centre of
        // mass is at x = 40000 / 2000 = 20, y = 50, in the opening that starts at x = 10.
        const QPointF anchor = map.anchor("cc");
        QVERIFY2(map.country("cc")->rings.first().containsPoint(anchor, Qt::OddEvenFill),
                 qPrintable(QStringLiteral("%1 %2").arg(anchor.x()).arg(anchor.y())));
    }
};

QTEST_GUILESS_MAIN(TestMapGeometry)
#include "tst_MapGeometry.moc"
