/*
 * Checks that the packaged pictures, flags and colours can be found by name and really draw
 * something, and that the application's style, font and palette are in place. Lookups are tested
 * through tables of names in which an empty expected value means that no image may be found, and
 * drawing is tested by counting the pixels that are not fully transparent. The last test paints
 * the pictures on one sheet and saves it for viewing. The tests pass nothing to each other; the
 * one-time preparation runs before them all.
 */
#include "Appearance.h"
#include "Bundle.h"
#include "FlagUtils.h"
#include "Image.h"
#include "NamedColor.h"
#include "ScreenShots.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>
#include <QtTest>

using platform::Image;
using platform::NamedColor;

namespace {

// Pixels with some opacity: an image that renders nothing has none.
int paintedPixels(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                ++count;
            }
        }
    }
    return count;
}

// Both the rendering test and the contact sheet read this list, so a name added here is checked
// and also shown on the sheet.
QStringList interfaceImages() {
    return {
        "AppIcon",      "TrayIcon",           "splash",           "button_normal", "button_normal3",
        "button_hover", "location_virtualIP", "location_default", "flag_unknown",  "world_map",
        "star_on",      "star_off",           "icon_close",       "icon_minimize", "icon_back",
        "icon_info",    "icon_more",          "icon_settings",    "arrow_down",    "switch_on",
        "switch_off"};
}

} // namespace

class TestNamedResources : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. test_appearance reads the application's style, palette and icon
    // without assigning them itself.
    void initTestCase() { prepareScreenTest(); }

    void test_interfaceImagesRender_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : interfaceImages()) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }
    void test_interfaceImagesRender() {
        QFETCH(QString, name);
        const Image image = Image::named(name);
        QVERIFY2(!image.isNull(), qPrintable(name));
        QCOMPARE(image.name(), name);
        QVERIFY(image.isVector());
        QVERIFY(!image.size().isEmpty());
        const QPixmap pixmap = image.pixmap(QSize(64, 64));
        QVERIFY(!pixmap.isNull());
        // The 64 by 64 pixmap has 4096 pixels at a scale of 1. The low limit lets thin icons such
        // as an arrow pass and still catches a blank picture.
        QVERIFY2(paintedPixels(pixmap) > 20, "the image draws nothing");
    }

    void test_lookupByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file"); // empty: no image
        QTest::newRow("own image") << "AppIcon"
                                   << "images/AppIcon.svg";
        QTest::newRow("flag") << "de"
                              << "flags/de.svg";
        QTest::newRow("names are exact") << "appicon"
                                         << "";
        QTest::newRow("missing") << "no_such_image"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
        // Taken from the images folder with ".svg" added, this would lead to the existing
        // AppIcon.svg. The name must therefore be refused for its form, not because a file is
        // absent.
        QTest::newRow("path") << "../images/AppIcon"
                              << "";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "";
        // The file has this name, but a lookup takes the name without its extension.
        QTest::newRow("extension") << "AppIcon.svg"
                                   << "";
        QTest::newRow("blank") << "App Icon"
                               << "";
    }
    void test_lookupByName() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        const Image image = Image::named(name);
        // A failed lookup gives a null image that can still be asked for a pixmap, and the pixmap
        // is null too.
        if (file.isEmpty()) {
            QVERIFY(image.isNull());
            QVERIFY(image.pixmap(QSize(16, 16)).isNull());
            return;
        }
        QCOMPARE(image.path(), platform::Bundle::mainBundle().resourcePath() + "/" + file);
    }

    void test_flagForCountryCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("image"); // empty: no image
        // A null code means that the country is not known and gives the placeholder flag, as
        // "Unknown" does in exactly this spelling. The empty but non-null code further down gives
        // no image, so the two kinds of empty string must be kept apart.
        QTest::newRow("no code") << QString() << "flag_unknown";
        QTest::newRow("Unknown") << "Unknown"
                                 << "flag_unknown";
        QTest::newRow("upper case") << "DE"
                                    << "de";
        QTest::newRow("lower case") << "fr"
                                    << "fr";
        QTest::newRow("mixed case") << "Us"
                                    << "us";
        QTest::newRow("Ukraine") << "UA"
                                 << "ua";
        QTest::newRow("no such flag") << "XX"
                                      << "";
        QTest::newRow("empty code") << ""
                                    << "";
        QTest::newRow("unknown in lower case") << "unknown"
                                               << "";
        QTest::newRow("a path from outside") << "../images/AppIcon"
                                             << "";
        QTest::newRow("three letters") << "DEU"
                                       << "";
    }
    void test_flagForCountryCode() {
        QFETCH(QString, code);
        QFETCH(QString, image);
        const Image flag = FlagUtils::defaultInstance()->getFlagForCountryCode(code);
        // Where no flag is expected the name must be empty as well; the comparison treats null and
        // empty strings as equal.
        QCOMPARE(flag.name(), image);
        QCOMPARE(flag.isNull(), image.isEmpty());
    }

    // Each packaged flag must be one that our SVG renderer draws.
    void test_everyFlagRenders() {
        const QDir flags(platform::Bundle::mainBundle().resourcePath() + "/flags");
        const QStringList files = flags.entryList({"*.svg"}, QDir::Files);
        // Without this check a missing or empty folder would give an empty list, and the loop
        // below would pass without drawing a single flag.
        QVERIFY2(files.size() >= 240, qPrintable(QString::number(files.size())));
        QStringList blank;
        for (const QString& file : files) {
            const Image flag = Image::fromFile(flags.filePath(file));
            // At 40 by 30 a flag has 1200 pixels, so at least half must be painted. Failures are
            // collected, so one run names every bad file.
            if (flag.isNull() || paintedPixels(flag.pixmap(QSize(40, 30))) < 600) {
                blank << file;
            }
        }
        QVERIFY2(blank.isEmpty(), qPrintable(blank.join(' ')));
        // Cross-multiplying checks the 4:3 shape without a division: 40 by 30 would give 120 on
        // both sides.
        QCOMPARE(FlagUtils::defaultInstance()->getFlagForCountryCode("de").size().width() * 3,
                 FlagUtils::defaultInstance()->getFlagForCountryCode("de").size().height() * 4);
    }

    // The screens draw regions of the map by their country codes.
    void test_worldMapKeepsCountries_data() {
        QTest::addColumn<QString>("code");
        for (const char* code : {"us", "mx", "br", "fr", "ua", "za", "au", "in", "cn", "kr"}) {
            QTest::newRow(code) << code;
        }
    }
    void test_worldMapKeepsCountries() {
        QFETCH(QString, code);
        QSvgRenderer map(Image::named("world_map").path());
        QVERIFY(map.isValid());
        QVERIFY(map.elementExists(code));
        // An element can exist and still have no outline to draw, so its bounds are checked too.
        QVERIFY(!map.boundsOnElement(code).isEmpty());
    }

    void test_namedColours_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"Background", "Background2", "LoadingOverlay", "SelectionBackground",
              "SeparatorGradientEdge", "SeparatorGradientCenter", "InputForeground", "Border2",
              "ContextMenuBackground", "InfoBackground", "InfoBackgroundBorder", "Text",
              "SecondaryText", "Accent", "Link", "MapLand"}) {
            QTest::newRow(name) << name;
        }
    }
    void test_namedColours() {
        QFETCH(QString, name);
        QVERIFY(NamedColor::named(name).isValid());
        QVERIFY(NamedColor::names().contains(name));
    }

    void test_colourValues() {
        // Unknown and null names give an invalid colour, not a fallback such as black, so a
        // misspelt name can be detected.
        QVERIFY(!NamedColor::named("NoSuchColour").isValid());
        QVERIFY(!NamedColor::named(QString()).isValid());
        // The overlay lets the panel show through; the separator fades out at its edges.
        QVERIFY(NamedColor::named("LoadingOverlay").alpha() < 255);
        QVERIFY(NamedColor::named("LoadingOverlay").alpha() > 0);
        QCOMPARE(NamedColor::named("SeparatorGradientEdge").alpha(), 0);
        QCOMPARE(NamedColor::named("Background").alpha(), 255);
    }

    void test_appearance() {
        // The fonts must be loaded before the family is checked below.
        QVERIFY(platform::Appearance::loadFonts() >= 4);
        QCOMPARE(qApp->style()->objectName().toLower(), QStringLiteral("fusion"));
        // QFontInfo reports the font that was actually matched, whereas QFont would repeat the
        // requested family even if it were not installed.
        QCOMPARE(QFontInfo(qApp->font()).family(), QStringLiteral("Inter"));
        QCOMPARE(qApp->palette().color(QPalette::Window), NamedColor::named("Background"));
        QCOMPARE(qApp->palette().color(QPalette::WindowText), NamedColor::named("Text"));
        QVERIFY(!qApp->windowIcon().isNull());
    }

    // A sheet of every interface image and a few flags, to look at.
    void test_contactSheet() {
        QStringList names = interfaceImages();
        names.removeAll("world_map");
        names.removeAll("splash");
        names << "de"
              << "fr"
              << "us"
              << "ua"
              << "in"
              << "br"
              << "jp";
        const int cell = 96;
        // Adding 6 before dividing by 7 rounds the rows up: 26 names give 32 / 7 = 4 rows, 384
        // pixels high. The splash picture then runs from 389 to 708 and the world map from 714 to
        // 1070, inside the sheet's height of 1074.
        QImage sheet(cell * 7, cell * ((names.size() + 6) / 7) + 330 + 360, QImage::Format_ARGB32);
        sheet.fill(NamedColor::named("Background"));
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(NamedColor::named("SecondaryText"));
        painter.setFont(platform::Appearance::font(7));
        for (int i = 0; i < names.size(); ++i) {
            const QRect box((i % 7) * cell, (i / 7) * cell, cell, cell);
            const Image image = Image::named(names[i]);
            const QSize size = platform::scaledToFit(image.size(), QSize(64, 48), true);
            QRect target(QPoint(0, 0), size);
            // Shifting the picture 8 pixels above the cell's centre leaves room for the name at
            // the bottom.
            target.moveCenter(box.center() - QPoint(0, 8));
            image.paint(&painter, target);
            painter.drawText(box.adjusted(2, 0, -2, -4), Qt::AlignHCenter | Qt::AlignBottom,
                             names[i]);
        }
        const int top = cell * ((names.size() + 6) / 7);
        Image::named("splash").paint(&painter, QRectF(0, top + 5, 522, 319));
        Image::named("world_map").paint(&painter, QRectF(0, top + 330, 540, 356));
        // The painter must let go of the sheet before it is saved, so that all drawing is
        // finished.
        painter.end();
        QVERIFY(!ScreenShots::saveImage(sheet, "named-images").isEmpty());
    }
};

// Pixmaps, fonts and the style need a full QApplication, which this macro creates.
QTEST_MAIN(TestNamedResources)
#include "tst_NamedResources.moc"
