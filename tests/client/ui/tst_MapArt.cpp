#include "Image.h"
#include "ImageView.h"
#include "NamedColor.h"
#include "ScreenShots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

#include <memory>

using platform::Image;
using platform::NamedColor;

namespace {

const QStringList kRegions = {"map_region_eu",       "map_region_ukraine",  "map_region_india",
                              "map_region_korea",    "map_region_us",       "map_region_brasil",
                              "map_region_africa",   "map_region_eastasia", "map_region_mexico",
                              "map_region_australia"};

// How far a region's pin and its ripples may reach beyond its countries.
const qreal kPinReach = 40;

QStringList animatedPictures() {
    return QStringList{"connecting"} + kRegions;
}

QString pathOf(const QString& name) {
    return Image::named(name).path();
}

// A picture drawn by Qt's SVG renderer at the canvas's own size, so that one
// pixel is one unit of the world map.
struct Frame {
    QImage image;
    int clockMs = 0; // the renderer's animation clock when drawn
};

// Qt 5.15's renderer counts its frames as 30 per millisecond of its clock,
// which runs from its first drawing.
int clockMs(const QSvgRenderer& renderer) {
    return renderer.currentFrame() / 30;
}

Frame draw(QSvgRenderer* renderer) {
    Frame frame;
    frame.image = QImage(renderer->defaultSize(), QImage::Format_ARGB32);
    frame.image.fill(Qt::transparent);
    QPainter painter(&frame.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    frame.clockMs = clockMs(*renderer);
    renderer->render(&painter);
    return frame;
}

int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = lineA[x];
            const QRgb q = lineB[x];
            if (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) +
                    qAbs(qAlpha(p) - qAlpha(q)) >
                24) {
                ++count;
            }
        }
    }
    return count;
}

QRect paintedBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 0) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// The pixels of one country of the still map, as a mask.
QImage countryMask(QSvgRenderer* world, const QString& code) {
    QImage mask(world->defaultSize(), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    world->render(&painter, code, world->boundsOnElement(code));
    return mask;
}

struct Coverage {
    qreal painted = 0; // share of the country's pixels the picture paints strongly
    qreal accent = 0;  // share of those, the pin's white aside, in the accent's hue
};

Coverage coverage(const QImage& picture, const QImage& mask) {
    int inside = 0;
    int painted = 0;
    int coloured = 0;
    int accent = 0;
    for (int y = 0; y < mask.height(); ++y) {
        const QRgb* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        const QRgb* p = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < mask.width(); ++x) {
            if (qAlpha(m[x]) < 255) {
                continue;
            }
            ++inside;
            if (qAlpha(p[x]) < 128) {
                continue;
            }
            ++painted;
            if (qMin(qRed(p[x]), qMin(qGreen(p[x]), qBlue(p[x]))) > 190) {
                continue;
            }
            ++coloured;
            if (qGreen(p[x]) > qRed(p[x]) + 60 && qGreen(p[x]) > qBlue(p[x])) {
                ++accent;
            }
        }
    }
    Coverage result;
    result.painted = inside ? qreal(painted) / inside : 0;
    result.accent = coloured ? qreal(accent) / coloured : 0;
    return result;
}

QString rectText(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestMapArt : public QObject {
    Q_OBJECT

    QHash<QString, QVector<Frame>> m_frames;

    // Each animated picture drawn by its own renderer at its clock's start and
    // at a few later moments of that clock, as ImageView plays it; the moments
    // are read from the clock, whatever the machine's speed.
    void drawAnimationFrames() {
        QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
        for (const QString& name : animatedPictures()) {
            auto renderer = std::make_shared<QSvgRenderer>(pathOf(name));
            QVERIFY2(renderer->isValid(), qPrintable(name));
            m_frames[name].append(draw(renderer.get()));
            renderers.insert(name, renderer);
        }
        for (int moment : {400, 800, 1200}) {
            for (const QString& name : animatedPictures()) {
                QSvgRenderer* renderer = renderers[name].get();
                QTRY_VERIFY_WITH_TIMEOUT(clockMs(*renderer) >= moment, 10000);
                m_frames[name].append(draw(renderer));
            }
        }
    }

private Q_SLOTS:
    void initTestCase() {
        prepareScreenTest();
        drawAnimationFrames();
    }

    // Every picture lies on the still map's canvas, so they overlay exactly at
    // any size; the still map is still and all others play.
    void test_picturesShareTheMapCanvas_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : QStringList{"map_world"} + animatedPictures()) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }
    void test_picturesShareTheMapCanvas() {
        QFETCH(QString, name);
        const Image image = Image::named(name);
        QVERIFY2(!image.isNull(), qPrintable(name));
        QVERIFY(image.isVector());
        QCOMPARE(image.isAnimated(), name != QLatin1String("map_world"));
        QSvgRenderer world(pathOf("map_world"));
        QSvgRenderer picture(image.path());
        QVERIFY(picture.isValid());
        QCOMPARE(picture.viewBoxF(), world.viewBoxF());
        QCOMPARE(picture.defaultSize(), world.defaultSize());
        QCOMPARE(world.viewBoxF(), QRectF(0, 0, 1010, 666));
    }

    // The still map keeps one shape per country, named by its ISO code.
    void test_stillMapNamesCountries() {
        QSvgRenderer world(pathOf("map_world"));
        for (const char* code : {"us", "mx", "br", "fr", "ua", "za", "au", "in", "cn", "kr"}) {
            QVERIFY2(world.elementExists(code), code);
            QVERIFY2(!world.boundsOnElement(code).isEmpty(), code);
        }
    }

    // Played by Qt's own renderer, each animation really moves.
    void test_animationMoves_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : animatedPictures()) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }
    void test_animationMoves() {
        QFETCH(QString, name);
        const QVector<Frame>& frames = m_frames.value(name);
        QCOMPARE(frames.size(), 4);
        int most = 0;
        for (int i = 1; i < frames.size(); ++i) {
            most = qMax(most, differingPixels(frames[0].image, frames[i].image));
        }
        QVERIFY2(most >= 150,
                 qPrintable(QStringLiteral("%1: %2 pixels change").arg(name).arg(most)));
        qInfo("%s: drawn at %d ms and %d ms of its clock", qPrintable(name), frames.first().clockMs,
              frames.last().clockMs);
        ScreenShots::saveImage(frames.first().image, name + QStringLiteral("-start"));
        ScreenShots::saveImage(frames.last().image, name + QStringLiteral("-later"));
    }

    // A region picture lights its countries, leaves its neighbours alone and
    // paints nothing beyond the region's bounds but its pin. `outskirts` are
    // countries of the region at its edges, which may be lit too.
    void test_regionCoversItsCountries_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lit");
        QTest::addColumn<QStringList>("outskirts");
        QTest::addColumn<QStringList>("dark");
        QTest::newRow("eu") << "map_region_eu"
                            << QStringList{"de", "fr", "gb", "es", "it", "pl", "se", "gr"}
                            << QStringList{"is", "pt", "no", "fi", "cy", "fo"}
                            << QStringList{"ua", "ru", "tr", "ma"};
        QTest::newRow("ukraine") << "map_region_ukraine" << QStringList{"ua"} << QStringList{}
                                 << QStringList{"pl", "ru", "ro"};
        QTest::newRow("india") << "map_region_india" << QStringList{"in"} << QStringList{}
                               << QStringList{"pk", "cn", "bd"};
        QTest::newRow("korea") << "map_region_korea" << QStringList{"kr"} << QStringList{}
                               << QStringList{"jp", "cn"};
        QTest::newRow("us") << "map_region_us" << QStringList{"us", "ca"} << QStringList{}
                            << QStringList{"mx", "gl", "cu"};
        QTest::newRow("brasil") << "map_region_brasil" << QStringList{"br", "ar", "co", "pe", "cl"}
                                << QStringList{"ve", "fk"} << QStringList{"mx", "pa"};
        QTest::newRow("africa") << "map_region_africa"
                                << QStringList{"za", "ng", "eg", "cd", "ke", "dz", "mg"}
                                << QStringList{"cv", "sc", "mu", "re", "so", "tn"}
                                << QStringList{"sa", "es", "ye"};
        QTest::newRow("eastasia") << "map_region_eastasia"
                                  << QStringList{"cn", "jp", "kr", "th", "vn", "id", "ph"}
                                  << QStringList{"mn", "tl", "tw"} << QStringList{"in", "ru", "au"};
        QTest::newRow("mexico") << "map_region_mexico" << QStringList{"mx"} << QStringList{}
                                << QStringList{"us", "gt"};
        QTest::newRow("australia") << "map_region_australia" << QStringList{"au", "nz"}
                                   << QStringList{} << QStringList{"id", "pg"};
    }
    void test_regionCoversItsCountries() {
        QFETCH(QString, name);
        QFETCH(QStringList, lit);
        QFETCH(QStringList, outskirts);
        QFETCH(QStringList, dark);
        QSvgRenderer world(pathOf("map_world"));
        QRectF region;
        for (const QString& code : lit + outskirts) {
            QVERIFY2(world.elementExists(code), qPrintable(code));
            region |= world.boundsOnElement(code);
        }
        const QRect allowed =
            region.adjusted(-kPinReach, -kPinReach, kPinReach, kPinReach).toAlignedRect();
        for (const Frame& frame : m_frames.value(name)) {
            const QRect painted = paintedBounds(frame.image);
            QVERIFY2(!painted.isEmpty(), qPrintable(name));
            QVERIFY2(allowed.contains(painted),
                     qPrintable(QStringLiteral("%1 at %2 ms paints (%3) outside (%4)")
                                    .arg(name)
                                    .arg(frame.clockMs)
                                    .arg(rectText(painted), rectText(allowed))));
        }
        const QImage picture = m_frames.value(name).first().image;
        for (const QString& code : lit) {
            // On a small country the pin's outline takes a part of the colour.
            const Coverage lit = coverage(picture, countryMask(&world, code));
            QVERIFY2(lit.painted > 0.9 && lit.accent > 0.75,
                     qPrintable(QStringLiteral("%1 paints %2 of %3, %4 of it in the accent")
                                    .arg(name)
                                    .arg(lit.painted)
                                    .arg(code)
                                    .arg(lit.accent)));
        }
        for (const QString& code : dark) {
            const qreal painted = coverage(picture, countryMask(&world, code)).painted;
            QVERIFY2(
                painted < 0.1,
                qPrintable(QStringLiteral("%1 paints %2 of %3").arg(name).arg(painted).arg(code)));
        }
    }

    // At the start of its animation the connecting map looks like the still
    // map on the panel's background, so switching between them does not jump.
    void test_connectingStartsFromTheStillMap() {
        const QSize panelMap(484, 319);
        auto onPanel = [&panelMap](const QString& name) {
            QImage image(panelMap, QImage::Format_ARGB32);
            image.fill(NamedColor::named("Background"));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QSvgRenderer(pathOf(name)).render(&painter); // its clock's start
            return image;
        };
        const QImage still = onPanel("map_world");
        const QImage connecting = onPanel("connecting");
        const int differing = differingPixels(connecting, still);
        // Only the network's dim nodes and links are drawn over the map.
        QVERIFY2(differing < still.width() * still.height() / 50,
                 qPrintable(QString::number(differing)));
        ScreenShots::saveImage(still, "panel-size-map_world");
        ScreenShots::saveImage(connecting, "panel-size-connecting-start");
    }

    // The pictures as the main panel shows them: the still map, the
    // connecting map and each region over the still map.
    void test_compositeSheet() {
        const QSize cell(484, 319);
        const int columns = 3;
        const QStringList cells = QStringList{"map_world", "connecting"} + kRegions;
        QImage sheet(columns * cell.width(),
                     ((cells.size() + columns - 1) / columns) * cell.height(),
                     QImage::Format_ARGB32);
        sheet.fill(NamedColor::named("Background"));
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < cells.size(); ++i) {
            const QRect target(QPoint((i % columns) * cell.width(), (i / columns) * cell.height()),
                               cell);
            if (cells[i] != QLatin1String("connecting")) {
                Image::named("map_world").paint(&painter, target);
            }
            if (cells[i] != QLatin1String("map_world")) {
                painter.drawImage(target, m_frames.value(cells[i]).last().image);
            }
            painter.setPen(NamedColor::named("SecondaryText"));
            painter.drawText(target.adjusted(8, 0, 0, -6), Qt::AlignLeft | Qt::AlignBottom,
                             cells[i]);
        }
        painter.end();
        QVERIFY(!ScreenShots::saveImage(sheet, "map-composite").isEmpty());
    }

    // In a real window at the panel's size, the image view plays "connecting"
    // and a region over the still map.
    void test_imageViewPlaysTheMaps() {
        QWidget panel;
        panel.setFixedSize(522, 319);
        panel.setAutoFillBackground(true);
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, NamedColor::named("Background"));
        panel.setPalette(palette);
        platform::ImageView still(&panel);
        platform::ImageView animated(&panel);
        platform::ImageView region(&panel);
        for (platform::ImageView* view : {&still, &animated, &region}) {
            view->setGeometry(panel.rect());
            view->setImageScaling(platform::ImageView::ProportionallyUpOrDown);
        }
        still.setImageName("map_world");
        animated.setImageName("connecting");
        animated.setAnimates(true);
        region.hide();
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, 30000));
        QVERIFY(animated.isPlaying());
        QCOMPARE(animated.imageRect(), still.imageRect());

        QImage first = panel.grab().toImage();
        QTRY_VERIFY_WITH_TIMEOUT(differingPixels(first, panel.grab().toImage()) > 100, 10000);
        ScreenShots::save(&panel, "panel-connecting");

        animated.setAnimates(false);
        animated.hide();
        region.setImageName("map_region_eu");
        region.setAnimates(true);
        region.show();
        QVERIFY(region.isPlaying());
        first = panel.grab().toImage();
        QTRY_VERIFY_WITH_TIMEOUT(differingPixels(first, panel.grab().toImage()) > 20, 10000);
        ScreenShots::save(&panel, "panel-connected-eu");
    }
};

QTEST_MAIN(TestMapArt)
#include "tst_MapArt.moc"
