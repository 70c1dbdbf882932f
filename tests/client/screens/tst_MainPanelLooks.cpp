// The main panel's looks in a real window under Xvfb, against provider-api
// over HTTPS: each engine state's look as a table, the order of the queued
// steps, the enabling rule of the connect button, the connected-time clock,
// the map region of the current country, the virtual location, a state report
// after the panel is gone, and a screenshot of each look in three languages.
#include "AppStorageManager.h"
#include "AutosizeFontTextFieldCell.h"
#include "ImageButton.h"
#include "ImageView.h"
#include "LocalString.h"
#include "NotificationCenter.h"
#include "ScreensFixture.h"
#include "ScreenShots.h"
#include "VpnEngineLink.h"
#include "ZRVPNManager.h"

#include <QAccessible>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

using namespace screenstest;

namespace {

ZRVPNManager* engine() {
    return ZRVPNManager::sharedManager();
}

// The signal carries the engine's raw state number: 2 is connecting, 3 connected, 5 disconnecting
// and 1 disconnected. The drain afterwards runs the steps the panel has queued, so a caller may
// check the look as soon as this returns.
void report(int state) {
    Q_EMIT VpnEngineLink::shared()->stateChanged(state);
    drainMainQueue();
}

// The arguments are four plain strings, so a swapped pair still compiles. The server address
// matters beyond the engine: the connected look shows it as the virtual IP address.
ZRVPNCountryPtr makeCountry(const QString& name, const QString& iso, const QString& continent,
                            const QString& server) {
    ZRVPNCountryPtr country(new ZRVPNCountry);
    country->setCountryName(name);
    country->setCountryIso(iso);
    country->setContinent(continent);
    country->setServerAddress(server);
    return country;
}

// A widget without an accessible interface yields an empty name, so a check on it fails instead of
// following a null pointer.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Counts the active timers with an interval of exactly 1000 ms, which is how the tests recognise
// the connected-time clock. The search goes through all descendants, so a one-second timer added
// to any child widget of the panel would be counted too and upset the expected 0 or 1.
int runningTimers(QObject* panel) {
    int running = 0;
    for (QTimer* timer : panel->findChildren<QTimer*>()) {
        running += timer->isActive() && timer->interval() == 1000 ? 1 : 0;
    }
    return running;
}

} // namespace

// The two providers and the bundle serve the whole run, while the window is made anew for each
// test and each data row. Members are destroyed in reverse order, so a window that is still there
// goes before the bundle, the providers and the directory holding their data.
class TestMainPanelLooks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test calls the slot ending in _data first and then runs the test of the same name once
    // for each row, with init() and cleanup() around each run.
    void lookOfEachState_data();
    void lookOfEachState();
    void connectingStepsAreQueuedInOrder();
    void disconnectedStepsAreQueuedInOrder();
    void buttonIsEnabledExactlyWhenACountryIsCurrent_data();
    void buttonIsEnabledExactlyWhenACountryIsCurrent();
    void stopClearsTheCountryAndTheListGivesItBack();
    void secondConnectedLookRestartsTheOneClock();
    void clockCounts();
    void regionOfTheCurrentCountry_data();
    void regionOfTheCurrentCountry();
    void virtualLocationFollowsTheLooks();
    void overlayTextWithAStrayPercentSign();
    void reportAfterThePanelIsGoneReachesNothing();
    void textsFitInEveryLanguage_data();
    void textsFitInEveryLanguage();

private:
    // Processes events for up to 20 seconds until the engine has a country. It only proves that a
    // new window's list has made its choice if the engine's country was cleared before, as init()
    // does. A timeout is just a false result, so callers have to verify it.
    bool waitForCountry() {
        return QTest::qWaitFor([] { return !engine()->currentCountry().isNull(); }, 20000);
    }
    QString overlayLabelText() const { return m_home->panel()->loadingOverlayLabel()->text(); }

    QTemporaryDir m_dir;
    ProviderStandIn m_provider;
    ProviderStandIn m_probeHost;
    std::unique_ptr<ScreensBundle> m_bundle;
    std::unique_ptr<HomeWindow> m_home;
};

// The order matters: the data file is written before the provider that reads it starts, and the
// provider's URL is taken for the bundle only once it is running. A failed check here makes Qt
// Test skip all the tests.
void TestMainPanelLooks::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    prepareScreenTest();
    const QString pki = makeTrustedPki(m_dir.path());
    QVERIFY(!pki.isEmpty());
    const QString data = m_dir.path() + QStringLiteral("/data.json");
    QVERIFY(writeFile(data, countriesData()));
    QVERIFY(m_provider.start(0, pki, {QStringLiteral("--data"), data}));
    // The internet probe's host: the panel is online.
    QVERIFY(m_probeHost.start(18080, QString(), {QStringLiteral("--data"), data}));
    m_bundle.reset(new ScreensBundle(m_provider.url()));
    // Most tests compare with English texts written out in full, so the language has to be fixed
    // before the first window is built.
    LocalString::setAppLanguageCode(QStringLiteral("en"));
}

// Resets what outlives a window, then builds one and waits until it is exposed, its list is loaded
// and a country is chosen. The stored status is reset before the window is made, because a window
// started while it says connected shows the stored virtual location instead of the placeholders.
void TestMainPanelLooks::init() {
    AppStorageManager::sharedManager()->storeVPNStatus(ZRVPNStatusDisconnected);
    // Without this a country left by the previous test would satisfy waitForCountry() at once,
    // before the new window's list had chosen one.
    engine()->setCurrentCountry(ZRVPNCountryPtr());
    m_home.reset(new HomeWindow);
    QVERIFY(QTest::qWaitForWindowExposed(m_home->window(), 30000));
    QVERIFY(m_home->waitForFirstList());
    QVERIFY(waitForCountry());
}

// The drain comes after the window is destroyed, so that steps it left in the queue run now and
// not in the middle of the next test.
void TestMainPanelLooks::cleanup() {
    m_home.reset();
    drainMainQueue();
}

// The previous state is a column because some looks depend on it. State 5 after 2 keeps the
// connecting map, while state 5 after 3 shows the still one.
void TestMainPanelLooks::lookOfEachState_data() {
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("image");
    // The anchored "^$" demands an empty label. The connected row matches any digits, since the
    // clock may already have ticked when the label is read.
    QTest::addColumn<QString>("stateText"); // a pattern
    QTest::addColumn<bool>("overlay");
    QTest::addColumn<QString>("overlayText");
    QTest::addColumn<bool>("clock");
    QTest::addColumn<bool>("connectingMap");

    const QString connecting = QStringLiteral("Connecting to the secure server in Testland…");
    QTest::newRow("2 connecting") << 1 << 2 << "Cancel"
                                  << "button_normal3"
                                  << "^$" << true << connecting << false << true;
    // The overlay is hidden here but still holds the text of the connecting look: becoming
    // connected does not clear it.
    QTest::newRow("3 connected after connecting")
        << 2 << 3 << "Disconnect"
        << "button_normal3"
        << "^Connected: \\d\\d:\\d\\d:\\d\\d$" << false << connecting << true << false;
    QTest::newRow("5 disconnecting after connected")
        << 3 << 5 << "Cancel"
        << "button_normal3"
        << "^Disconnecting…$" << true << "Disconnecting…" << false << false;
    QTest::newRow("5 disconnecting after connecting")
        << 2 << 5 << "Cancel"
        << "button_normal3"
        << "^Disconnecting…$" << true << "Disconnecting…" << false << true;
    QTest::newRow("1 disconnected after connected") << 3 << 1 << "Connect"
                                                    << "button_normal"
                                                    << "^$" << false << "" << false << false;
    // Starting from 2, the overlay has a text before the failure is reported, so the empty text
    // expected here shows that the disconnected look clears it.
    QTest::newRow("0 authentication failed") << 2 << 0 << "Connect"
                                             << "button_normal"
                                             << "^$" << false << "" << false << false;
    QTest::newRow("4 is disconnected") << 3 << 4 << "Connect"
                                       << "button_normal"
                                       << "^$" << false << "" << false << false;
    QTest::newRow("7 is disconnected") << 2 << 7 << "Connect"
                                       << "button_normal"
                                       << "^$" << false << "" << false << false;
}

// Each report is drained by itself, so the previous look is complete before the state under test
// arrives. Starting from the disconnected window of init(), the row "5 disconnecting after
// connecting" runs 2, then 5.
void TestMainPanelLooks::lookOfEachState() {
    QFETCH(int, previous);
    QFETCH(int, state);
    QFETCH(QString, title);
    QFETCH(QString, image);
    QFETCH(QString, stateText);
    QFETCH(bool, overlay);
    QFETCH(QString, overlayText);
    QFETCH(bool, clock);
    QFETCH(bool, connectingMap);

    HomeMainPanelVC* panel = m_home->panel();
    report(previous);
    report(state);
    QCOMPARE(panel->buttonConnect()->text(), title);
    // The title changes with the look, and the name that assistive tools read has to change with
    // it.
    QCOMPARE(accessibleName(panel->buttonConnect()), title);
    QCOMPARE(panel->buttonConnect()->imageName(), image);
    QVERIFY2(QRegularExpression(stateText).match(panel->labelState()->text()).hasMatch(),
             qPrintable(panel->labelState()->text()));
    QCOMPARE(panel->loadingOverlay()->isVisible(), overlay);
    QCOMPARE(overlayLabelText(), overlayText);
    QCOMPARE(runningTimers(panel), clock ? 1 : 0);
    // The animated map and the still one exclude each other, so both are checked, as is the
    // animation itself: a hidden view that kept animating would fail.
    QCOMPARE(panel->mapImageAnimated()->isVisible(), connectingMap);
    QCOMPARE(panel->mapImageView()->isVisible(), !connectingMap);
    QCOMPARE(panel->mapImageAnimated()->animates(), connectingMap);
    // The panel still counts as connecting in state 5 if it came from 2. For 2 then 5 this expects
    // true, for 3 then 5 false.
    QCOMPARE(panel->isConnecting(), state == 2 || (state == 5 && previous == 2));
}

// An observer samples the panel at the moment the overlay's start notification is delivered, which
// shows what has run by then and what has not. A check after report() could not tell, because by
// then the whole queue is empty.
void TestMainPanelLooks::connectingStepsAreQueuedInOrder() {
    HomeMainPanelVC* panel = m_home->panel();
    // The starting values differ from the expected ones, here "unset" against an empty text and
    // below true against false, so the test also fails if the notification never comes.
    QString stateAtStart = QStringLiteral("unset");
    QString overlayAtStart;
    bool animatedAtStart = true;
    // Declared after the variables the lambda captures by reference, so it is destroyed before
    // them.
    QObject context;
    platform::NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("NOTIFICATION_LOADING_START"), &context, [&](const platform::Notification&) {
            stateAtStart = panel->labelState()->text();
            overlayAtStart = panel->loadingOverlayLabel()->text();
            animatedAtStart = panel->mapImageAnimated()->isVisible();
        });
    // The connected look fills the state label with the clock text, so finding it empty at the
    // start notification means the connecting look has cleared it.
    report(3);
    report(2);
    // The look's own steps ran before the overlay's queued step; the map's comes after it.
    QCOMPARE(stateAtStart, QString());
    QCOMPARE(overlayAtStart, QStringLiteral("Connecting to the secure server in Testland…"));
    QVERIFY(!animatedAtStart);
    QVERIFY(panel->mapImageAnimated()->isVisible());
}

// The same sampling for the end of loading. It begins from the connecting look, because only then
// is there an animated map whose stopping can be placed in the order.
void TestMainPanelLooks::disconnectedStepsAreQueuedInOrder() {
    HomeMainPanelVC* panel = m_home->panel();
    report(2);
    QVERIFY(panel->mapImageAnimated()->isVisible());
    // Each notification appends two entries, so the comparison with exactly two also fails if the
    // end of loading is posted twice or not at all.
    QStringList seen;
    QObject context;
    platform::NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("NOTIFICATION_LOADING_END"), &context, [&](const platform::Notification&) {
            // The virtual location was reset before, the map stops after.
            seen << panel->labelVirtualLocation()->text()
                 << (panel->mapImageAnimated()->isVisible() ? "animated" : "still");
        });
    report(1);
    QCOMPARE(seen, (QStringList{"---", "animated"}));
    QVERIFY(!panel->mapImageAnimated()->isVisible());
}

void TestMainPanelLooks::buttonIsEnabledExactlyWhenACountryIsCurrent_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("country");
    // State 1 has no row here: its loading end makes the list choose a country again, so "without
    // a country" would not last until the check.
    for (int state : {2, 3, 5}) {
        QTest::addRow("state %d with a country", state) << state << true;
        QTest::addRow("state %d without a country", state) << state << false;
    }
}

// The button follows whether the engine's current country is null, and two triggers are tried: a
// state report and the refresh notification. The country is set before the first one and left
// alone between them, so both checks expect the same answer.
void TestMainPanelLooks::buttonIsEnabledExactlyWhenACountryIsCurrent() {
    QFETCH(int, state);
    QFETCH(bool, country);
    HomeMainPanelVC* panel = m_home->panel();
    engine()->setCurrentCountry(country ? makeCountry("Testland", "CH", "Europe", "10.8.77.1")
                                        : ZRVPNCountryPtr());
    report(state);
    QCOMPARE(panel->buttonConnect()->isEnabled(), country);
    // The connection's state plays no part.
    platform::NotificationCenter::defaultCenter()->post(QStringLiteral("NT_REFRESH_CONNECT"));
    drainMainQueue();
    QCOMPARE(panel->buttonConnect()->isEnabled(), country);
}

// The way back runs through several parts: the disconnected look ends the loading, the list posts
// its choice, the engine gets a country and the button is enabled. All of it has to finish within
// the single drain in report(1), since nothing waits afterwards.
void TestMainPanelLooks::stopClearsTheCountryAndTheListGivesItBack() {
    HomeMainPanelVC* panel = m_home->panel();
    report(3);
    // A stop clears the engine's country: disabled while disconnecting.
    engine()->setCurrentCountry(ZRVPNCountryPtr());
    report(5);
    QVERIFY(!panel->buttonConnect()->isEnabled());
    // The disconnected look's loading end makes the list post its choice again.
    report(1);
    QVERIFY(!engine()->currentCountry().isNull());
    QCOMPARE(engine()->currentCountry()->countryName(), QStringLiteral("Testland"));
    QVERIFY(panel->buttonConnect()->isEnabled());
}

// A repeated connected report must replace the running timer and not add a second one, which would
// count two seconds for each one that passes.
void TestMainPanelLooks::secondConnectedLookRestartsTheOneClock() {
    HomeMainPanelVC* panel = m_home->panel();
    report(3);
    QVERIFY(QTest::qWaitFor([&] { return panel->sessionDurationSeconds() >= 1; }, 10000));
    report(3);
    QCOMPARE(runningTimers(panel), 1);
    // The limit is 1 and not 0 because a tick may fall between the report and this line.
    QVERIFY(panel->sessionDurationSeconds() <= 1);
    report(1);
    QCOMPARE(runningTimers(panel), 0);
    // QCOMPARE wants both sides to have the same type, hence the explicit quint64.
    QCOMPARE(panel->sessionDurationSeconds(), quint64(0));
}

// The zero text has to be there as soon as the look is, before the first tick a second later. The
// wait then looks for exactly two seconds; it polls far more often than once a second, so that
// text is not stepped over.
void TestMainPanelLooks::clockCounts() {
    HomeMainPanelVC* panel = m_home->panel();
    report(3);
    QCOMPARE(panel->labelState()->text(), QStringLiteral("Connected: 00:00:00"));
    QVERIFY(QTest::qWaitFor(
        [&] { return panel->labelState()->text() == QLatin1String("Connected: 00:00:02"); },
        10000));
}

// The last column is the object name of the one region view that should be shown, and an empty one
// means that no region lights up. Continent names are compared with their case, so "europe" finds
// nothing although "Europe" does.
void TestMainPanelLooks::regionOfTheCurrentCountry_data() {
    QTest::addColumn<QString>("continent");
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("view");
    QTest::newRow("Europe") << "Europe"
                            << "DE"
                            << "mapLocationEu";
    QTest::newRow("Ukraine") << "Europe"
                             << "UA"
                             << "mapLocationUkraine";
    QTest::newRow("India") << "Asia"
                           << "IN"
                           << "mapLocationIndia";
    QTest::newRow("Korea is East Asia") << "Asia"
                                        << "KR"
                                        << "mapLocationEastAsia";
    // A country without a region of its own falls back to that of its continent: Canada lights the
    // same view as the rest of North America.
    QTest::newRow("North America") << "North America"
                                   << "CA"
                                   << "mapLocationUS";
    QTest::newRow("Mexico") << "South America"
                            << "MX"
                            << "mapLocationMexico";
    QTest::newRow("Brazil") << "South America"
                            << "BR"
                            << "mapLocationBrasile";
    QTest::newRow("Africa") << "Africa"
                            << "KE"
                            << "mapLocationAfrica";
    QTest::newRow("Australia") << "Australia"
                               << "AU"
                               << "mapLocationAustralia";
    QTest::newRow("lower-case continent") << "europe"
                                          << "DE"
                                          << "";
    QTest::newRow("unknown continent") << "Atlantis"
                                       << "AT"
                                       << "";
}

// The region is read from the engine's current country when the connected look is applied, so the
// country has to be set before the report.
void TestMainPanelLooks::regionOfTheCurrentCountry() {
    QFETCH(QString, continent);
    QFETCH(QString, iso);
    QFETCH(QString, view);
    HomeMainPanelVC* panel = m_home->panel();
    engine()->setCurrentCountry(
        makeCountry(QStringLiteral("Somewhere"), iso, continent, QStringLiteral("10.9.0.1")));
    report(3);
    // The names of all visible regions are collected, not just the expected one, so a second
    // region lit by mistake fails the comparison as well.
    QStringList shown;
    for (platform::ImageView* region : panel->mapLocationViews()) {
        if (region->isVisible()) {
            shown << region->objectName();
            QVERIFY(region->animates());
        }
    }
    QCOMPARE(shown, view.isEmpty() ? QStringList() : QStringList{view});
    // Disconnecting has to put out every region and also stop its animation, whichever one was
    // lit.
    report(5);
    for (platform::ImageView* region : panel->mapLocationViews()) {
        QVERIFY(!region->isVisible());
        QVERIFY(!region->animates());
    }
}

// Follows the three virtual location fields through the looks. The placeholders differ and are not
// interchangeable: "- - -" with the unknown flag after the first load, but "---" with no flag
// image after the disconnected look.
void TestMainPanelLooks::virtualLocationFollowsTheLooks() {
    HomeMainPanelVC* panel = m_home->panel();
    // After the list's first load, while disconnected.
    QCOMPARE(panel->labelVirtualLocation()->text(), QStringLiteral("- - -"));
    QCOMPARE(panel->labelVirtualIpAddress()->text(), QStringLiteral("- - -"));
    QCOMPARE(panel->virtualLocationFlag()->imageName(), QStringLiteral("flag_unknown"));

    engine()->setCurrentCountry(makeCountry("Otherland", "US", "North America", "10.8.78.1"));
    report(3);
    QCOMPARE(panel->labelVirtualLocation()->text(), QStringLiteral("Otherland"));
    QCOMPARE(panel->labelVirtualIpAddress()->text(), QStringLiteral("10.8.78.1"));
    // The flag image is named by the code in lower case, "us", while the store below keeps the
    // code as the country gave it, "US".
    QCOMPARE(panel->virtualLocationFlag()->imageName(), QStringLiteral("us"));
    AppStorageManager* store = AppStorageManager::sharedManager();
    QCOMPARE(store->getVirtualCountry(), QStringLiteral("Otherland"));
    QCOMPARE(store->getVirtualIP(), QStringLiteral("10.8.78.1"));
    QCOMPARE(store->getVirtualCountryCode(), QStringLiteral("US"));

    report(1);
    QCOMPARE(panel->labelVirtualLocation()->text(), QStringLiteral("---"));
    QCOMPARE(panel->labelVirtualIpAddress()->text(), QStringLiteral("---"));
    QVERIFY(panel->virtualLocationFlag()->image().isNull());

    // A start while the stored state is connected shows the stored values.
    store->storeVPNStatus(ZRVPNStatusConnected);
    HomeWindow again;
    QVERIFY(QTest::qWaitFor(
        [&] { return again.panel()->labelVirtualLocation()->text() == QLatin1String("Otherland"); },
        20000));
    QCOMPARE(again.panel()->labelVirtualIpAddress()->text(), QStringLiteral("10.8.78.1"));
    QCOMPARE(again.panel()->virtualLocationFlag()->imageName(), QStringLiteral("us"));
    // init() stores the same status, so a check above that ends the test early does not carry the
    // connected status into the next one.
    store->storeVPNStatus(ZRVPNStatusDisconnected);
}

// Country names are data, not format strings. A lone percent sign has to survive, and so do "%1
// %2", which a further substitution into the finished text would replace.
void TestMainPanelLooks::overlayTextWithAStrayPercentSign() {
    HomeMainPanelVC* panel = m_home->panel();
    engine()->setCurrentCountry(makeCountry("100% Land", "CH", "Europe", "10.8.77.1"));
    report(2);
    QCOMPARE(overlayLabelText(), QStringLiteral("Connecting to the secure server in 100% Land…"));
    engine()->setCurrentCountry(makeCountry("%1 %2 Land", "CH", "Europe", "10.8.77.1"));
    report(2);
    QCOMPARE(overlayLabelText(), QStringLiteral("Connecting to the secure server in %1 %2 Land…"));
    // The fitted font lets the whole text show on one line.
    const QFontMetricsF metrics(panel->loadingOverlayLabel()->font());
    QVERIFY(metrics.horizontalAdvance(overlayLabelText()) <= panel->loadingOverlayLabel()->width());
}

// The connecting look is applied first, so the window is dropped while the panel has an animation
// and an overlay up. The QPointer turns null when the panel is destroyed, which proves that drop()
// ended it and that the later reports meet no panel.
void TestMainPanelLooks::reportAfterThePanelIsGoneReachesNothing() {
    QPointer<HomeMainPanelVC> panel = m_home->panel();
    report(2);
    m_home->drop();
    drainMainQueue();
    QVERIFY(panel.isNull());
    // Reports, the clock's and the loop's steps, and notifications find nothing.
    report(3);
    report(5);
    report(1);
    platform::NotificationCenter::defaultCenter()->post(QStringLiteral("NT_REFRESH_CONNECT"));
    platform::NotificationCenter::defaultCenter()->post(QStringLiteral("NT_HIDE_CONTEXT"));
    // Long enough for three ticks of a one-second clock, so a timer that outlived the panel would
    // fire here.
    QTest::qWait(3500);
    drainMainQueue();
    // A new window still has to load its list and get a country after the reports that met no
    // panel.
    m_home.reset(new HomeWindow);
    QVERIFY(waitForCountry());
}

void TestMainPanelLooks::textsFitInEveryLanguage_data() {
    QTest::addColumn<QString>("language");
    for (const char* language : {"en", "de", "fr", "es", "it", "ru"}) {
        QTest::newRow(language) << QString::fromLatin1(language);
    }
}

// Every text of each look shows whole and readable, and screenshots of the
// looks are kept.
void TestMainPanelLooks::textsFitInEveryLanguage() {
    QFETCH(QString, language);
    // The language is set before the window is built, and that window replaces the English one
    // from init().
    LocalString::setAppLanguageCode(language);
    m_home.reset(new HomeWindow);
    QVERIFY(QTest::qWaitForWindowExposed(m_home->window(), 30000));
    QVERIFY(m_home->waitForFirstList());
    QVERIFY(waitForCountry());
    HomeMainPanelVC* panel = m_home->panel();
    engine()->setCurrentCountry(makeCountry("United Arab Emirates", "AE", "Asia", "10.8.79.1"));

    // A failed check inside this lambda returns from the lambda only. The test is marked as failed
    // but goes on to the next look, and the look that failed gets no screenshot, because saving
    // comes last.
    const auto checkTexts = [&](const QString& look) {
        for (AutosizeFontTextFieldCell* label : panel->findChildren<AutosizeFontTextFieldCell*>()) {
            if (!label->isVisible() || label->text().isEmpty()) {
                continue;
            }
            // These labels keep their own font and draw with a fitted one, so shrinking is the
            // ratio of the two. With 20 points of its own, a label may be drawn at 14 but not at
            // 13.
            const qreal own = pointSizeOf(label->font());
            const qreal drawn = pointSizeOf(label->fittedFont());
            QVERIFY2(drawn >= own * 0.7,
                     qPrintable(QStringLiteral("%1 (%2): '%3' shrinks to %4 pt")
                                    .arg(look, label->objectName(), label->text())
                                    .arg(drawn)));
            QVERIFY2(QFontMetricsF(label->fittedFont()).horizontalAdvance(label->text()) <=
                         label->width() + 0.5,
                     qPrintable(label->objectName()));
        }
        for (QAbstractButton* control : panel->findChildren<QAbstractButton*>()) {
            if (control->isVisible()) {
                // This covers buttons that show only an image, which have no visible text to fall
                // back on.
                QVERIFY2(!accessibleName(control).isEmpty(), qPrintable(control->objectName()));
            }
        }
        ImageButton* button = panel->buttonConnect();
        QVERIFY2(pointSizeOf(button->titleFont()) >= pointSizeOf(button->font()) * 0.8,
                 qPrintable(look + ": " + button->text()));
        if (panel->loadingOverlay()->isVisible()) {
            // The overlay's label is a plain QLabel whose own font has been fitted, so there is no
            // original size to compare with. An absolute floor of 8 points is used instead.
            QLabel* label = panel->loadingOverlayLabel();
            QVERIFY(QFontMetricsF(label->font()).horizontalAdvance(label->text()) <=
                    label->width());
            QVERIFY2(pointSizeOf(label->font()) >= 8, qPrintable(look + ": " + label->text()));
        }
        ScreenShots::save(m_home->window(), language + QLatin1Char('-') + look);
    };
    report(1);
    checkTexts(QStringLiteral("disconnected"));
    report(2);
    checkTexts(QStringLiteral("connecting"));
    report(3);
    // A little more than one tick, so that the clock text has been updated at least once before it
    // is measured.
    QTest::qWait(1100);
    drainMainQueue();
    checkTexts(QStringLiteral("connected"));
    report(5);
    checkTexts(QStringLiteral("disconnecting"));
    // A run of an earlier start that could not be ended.
    panel->setEarlierRunOn();
    drainMainQueue();
    // The expected text is looked up, not written out, because this test runs in six languages.
    QCOMPARE(panel->labelState()->text(),
             LocalString::forKey(QStringLiteral("vpn_earlier_start_on")));
    checkTexts(QStringLiteral("earlier-start-on"));
    report(1);
    // The language belongs to the whole application, so English is put back for tests that compare
    // English texts.
    LocalString::setAppLanguageCode(QStringLiteral("en"));
}

// The generated moc file is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TestMainPanelLooks)
#include "tst_MainPanelLooks.moc"
