// The main panel's decisions as tables: which look a state gives, which map
// region a country lights up, the clock text, the overlay font's fitting,
// which location codes name a flag, and formats with stray percent signs.
#include "Appearance.h"
#include "mainpanel/MainPanelRules.h"
#include "ScreenShots.h"

#include <QFontMetricsF>
#include <QtTest>

using Look = MainPanelRules::Look;
using Region = MainPanelRules::Region;

// Test data travels in QVariant, so both enums have to be registered before they can be used as
// column types. The macro has to stand at global scope, ahead of the first addColumn with the
// type.
Q_DECLARE_METATYPE(MainPanelRules::Look)
Q_DECLARE_METATYPE(MainPanelRules::Region)

class TestMainPanelRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareScreenTest(); }

    // Only 2, 3 and 5 have looks of their own. Any other number here, including a negative one,
    // gives the disconnected look, so an unexpected state never leaves the panel looking
    // connected.
    void lookForState_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<Look>("look");
        QTest::newRow("3 connected") << 3 << Look::Connected;
        QTest::newRow("2 connecting") << 2 << Look::Connecting;
        QTest::newRow("5 disconnecting") << 5 << Look::Disconnecting;
        QTest::newRow("1 disconnected") << 1 << Look::Disconnected;
        QTest::newRow("0 authentication failed") << 0 << Look::Disconnected;
        QTest::newRow("4 unused") << 4 << Look::Disconnected;
        QTest::newRow("7 unknown") << 7 << Look::Disconnected;
        QTest::newRow("-1") << -1 << Look::Disconnected;
    }
    void lookForState() {
        QFETCH(int, state);
        QFETCH(Look, look);
        QCOMPARE(MainPanelRules::lookForState(state), look);
    }

    // The continent is matched first and the code then picks a special region within it, both with
    // their case. "Europe" with "UA" gives Ukraine, "Europe" with "ua" falls back to Eu, and
    // "europe" gives None whatever the code.
    void regionForCountry_data() {
        QTest::addColumn<QString>("continent");
        QTest::addColumn<QString>("iso");
        QTest::addColumn<Region>("region");
        QTest::addColumn<QString>("image");
        QTest::newRow("North America") << "North America"
                                       << "US" << Region::US << "map_region_us";
        QTest::newRow("Canada") << "North America"
                                << "CA" << Region::US << "map_region_us";
        // Mexico is looked up under "South America", so its region depends on the provider using
        // that continent for it.
        QTest::newRow("Mexico") << "South America"
                                << "MX" << Region::Mexico << "map_region_mexico";
        QTest::newRow("Brazil") << "South America"
                                << "BR" << Region::Brasil << "map_region_brasil";
        QTest::newRow("Ukraine") << "Europe"
                                 << "UA" << Region::Ukraine << "map_region_ukraine";
        QTest::newRow("Germany") << "Europe"
                                 << "DE" << Region::Eu << "map_region_eu";
        QTest::newRow("Africa") << "Africa"
                                << "ZA" << Region::Africa << "map_region_africa";
        QTest::newRow("Australia") << "Australia"
                                   << "AU" << Region::Australia << "map_region_australia";
        QTest::newRow("India") << "Asia"
                               << "IN" << Region::India << "map_region_india";
        QTest::newRow("Korea is East Asia") << "Asia"
                                            << "KR" << Region::EastAsia << "map_region_eastasia";
        QTest::newRow("Japan") << "Asia"
                               << "JP" << Region::EastAsia << "map_region_eastasia";
        QTest::newRow("code compared exactly") << "Europe"
                                               << "ua" << Region::Eu << "map_region_eu";
        QTest::newRow("continent in lower case") << "europe"
                                                 << "DE" << Region::None << "";
        QTest::newRow("continent outside the table") << "Antarctica"
                                                     << "AQ" << Region::None << "";
        QTest::newRow("no continent") << ""
                                      << "" << Region::None << "";
    }
    void regionForCountry() {
        QFETCH(QString, continent);
        QFETCH(QString, iso);
        QFETCH(Region, region);
        QFETCH(QString, image);
        QCOMPARE(MainPanelRules::regionForCountry(continent, iso), region);
        // The image is asked for the region the row expects, so this line tests the mapping from
        // region to image by itself. None has no image and gives an empty name.
        QCOMPARE(MainPanelRules::regionImageName(region), image.isEmpty() ? QString() : image);
    }

    // Hours have at least two digits and are never turned into days: 86461 seconds are 24 hours
    // and 61 seconds, so "24:01:01", and 360000 seconds are 100 hours, so the field grows to three
    // digits.
    void sessionDurationText_data() {
        QTest::addColumn<quint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << quint64(0) << "00:00:00";
        QTest::newRow("one tick") << quint64(1) << "00:00:01";
        QTest::newRow("59 ticks") << quint64(59) << "00:00:59";
        QTest::newRow("one minute") << quint64(60) << "00:01:00";
        QTest::newRow("just under an hour") << quint64(3599) << "00:59:59";
        QTest::newRow("one hour") << quint64(3600) << "01:00:00";
        QTest::newRow("a day is not wrapped") << quint64(86400 + 61) << "24:01:01";
        QTest::newRow("one hundred hours") << quint64(360000) << "100:00:00";
    }
    void sessionDurationText() {
        QFETCH(quint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(MainPanelRules::sessionDurationText(seconds), text);
    }

    // The label is a translated text and must be joined to the time, not used as a format. With
    // "%1" in it, a substitution would put the time in the wrong place.
    void connectedTimeTextKeepsTheLabelAsItIs_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Connected"
                               << "Connected: 00:01:05";
        QTest::newRow("stray percent sign") << "100% online"
                                            << "100% online: 00:01:05";
        QTest::newRow("placeholder in the text") << "Verbunden %1 %2"
                                                 << "Verbunden %1 %2: 00:01:05";
    }
    // 65 seconds is one minute and five seconds, which gives the "00:01:05" in each row.
    void connectedTimeTextKeepsTheLabelAsItIs() {
        QFETCH(QString, label);
        QFETCH(QString, text);
        QCOMPARE(MainPanelRules::connectedTimeText(label, 65), text);
    }

    // The three rows reach different limits: the long text runs out of width at 315, the short one
    // runs out of height at 54, and the last fits even at the upper bound of 72 points.
    void fittedPointSize_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSizeF>("frame");
        QTest::newRow("long country name shrinks")
            << "Connecting to the secure server in Saint Vincent and the Grenadines…"
            << QSizeF(315, 54);
        QTest::newRow("short text stops at the height") << "DE" << QSizeF(315, 54);
        QTest::newRow("roomy frame keeps 72 points") << "Hi" << QSizeF(2000, 2000);
    }
    // No row names a point size, because the result depends on the font in use. The test instead
    // checks what defines the result: the text fits at that size, and one point more would exceed
    // the width or the height.
    void fittedPointSize() {
        QFETCH(QString, text);
        QFETCH(QSizeF, frame);
        QFont font = platform::Appearance::font();
        const int points = MainPanelRules::fittedPointSize(text, frame, font);
        QVERIFY(points >= 1 && points <= 72);
        font.setPointSize(points);
        const QFontMetricsF fitted(font);
        QVERIFY(fitted.horizontalAdvance(text) <= frame.width());
        QVERIFY(fitted.height() <= frame.height());
        // At 72 the search stops at its bound and not at the frame, so a larger size might well
        // fit and is not tried.
        if (points < 72) {
            // One point more would not fit.
            font.setPointSize(points + 1);
            const QFontMetricsF larger(font);
            QVERIFY(larger.horizontalAdvance(text) > frame.width() ||
                    larger.height() > frame.height());
        }
    }

    // The two results outside the normal rule. An empty text gives 0, which QFont does not accept
    // as a point size, so a caller has to handle it before setting the font. A text that never
    // fits gives 1, so a result of 1 does not promise that the text fits.
    void fittedPointSizeEdges() {
        const QFont font = platform::Appearance::font();
        QCOMPARE(MainPanelRules::fittedPointSize(QString(), QSizeF(10, 10), font), 0);
        // A text too large even at 2 points ends at 1 point.
        QCOMPARE(
            MainPanelRules::fittedPointSize(QString(200, QLatin1Char('W')), QSizeF(3, 2), font), 1);
    }

    // A flag code is exactly two Latin letters in either case. The length alone is not enough,
    // since "12" and ".." have two characters as well, and a general letter test would let the two
    // Cyrillic letters through.
    void isFlagCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("flag");
        QTest::newRow("DE") << "DE" << true;
        QTest::newRow("lower case") << "de" << true;
        QTest::newRow("three letters") << "DEU" << false;
        QTest::newRow("one letter") << "D" << false;
        QTest::newRow("digits") << "12" << false;
        QTest::newRow("path") << ".." << false;
        QTest::newRow("non-latin letters") << "ДЕ" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("Unknown") << "Unknown" << false;
    }
    void isFlagCode() {
        QFETCH(QString, code);
        QFETCH(bool, flag);
        QCOMPARE(MainPanelRules::isFlagCode(code), flag);
    }

    // The name comes in the language of the given locale, not in the country's own: "FR" with
    // "de_DE" is "Frankreich". The code may be in lower case, as "de" in the Russian row, and
    // anything that is not a code gives an empty name.
    void countryDisplayName_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::newRow("in English") << "DE"
                                    << "en_US"
                                    << "Germany";
        QTest::newRow("in German") << "FR"
                                   << "de_DE"
                                   << "Frankreich";
        QTest::newRow("in Russian") << "de"
                                    << "ru_RU"
                                    << "Германия";
        QTest::newRow("not a code") << "XYZ"
                                    << "en_US"
                                    << "";
    }
    void countryDisplayName() {
        QFETCH(QString, code);
        QFETCH(QString, locale);
        QFETCH(QString, name);
        QCOMPARE(MainPanelRules::countryDisplayName(code, locale),
                 name.isEmpty() ? QString() : name);
    }
};

QTEST_MAIN(TestMainPanelRules)
#include "tst_MainPanelRules.moc"
