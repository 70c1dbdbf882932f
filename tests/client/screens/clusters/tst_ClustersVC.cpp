// The country list's controller in a real window: the chosen country and its
// posts, the favourites and their archive in the user defaults across
// restarts, the tabs, the loading overlay and the server-list refreshes,
// driven by clicks and keys as a user would.

#include "ClustersFixture.h"
#include "LogCapture.h"

using namespace clusterstest;

// Drives the controller by clicks, keys, notifications and server answers and compares what must
// agree: the selected country, the recorded posts, the markers and rows of both tables, the stored
// favourites and the engine's current country. Favourites meant to be there at launch are stored
// before the Stage is built, because the controller reads them at its start. A new answer brings
// new country objects, so choice and stars have to pass to them by name. A test clears the
// recorder before a step whose posts it wants to see alone.
class TestClustersVC : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareScreenTest(); }
    void init() { m_home.reset(new Home); }
    void cleanup() { m_home.reset(); }

    void firstLaunchWithoutArchiveOrCountries() {
        SelectRecorder posts;
        Stage stage;
        QVERIFY(stage.show());
        ClustersVC* list = stage.list;
        QCOMPARE(list->tableAllLocations()->numberOfRows(), 0);
        QCOMPARE(list->tableFavourites()->numberOfRows(), 0);
        // With neither favourites nor a server list there is nothing to choose, and no empty
        // country may be posted.
        QVERIFY(!list->selectedCountry());
        QVERIFY(posts.posted().isEmpty());
        QCOMPARE(list->selectedTab(), 0);
        QCOMPARE(list->tabView()->currentIndex(), 0);
        QVERIFY(list->btnTabAllLocations()->isChecked());
        QVERIFY(!list->btnTabFavourites()->isChecked());
        // Waiting for the first list is shown by the table's text; the overlay belongs to the
        // loading notifications.
        QVERIFY(!list->loadingOverlay()->isVisible());
        // The first refresh stores an empty list.
        ZRVPNCountryList stored{country("x", "X", 1)};
        QVERIFY(storedFavourites(&stored));
        // The list held a made-up country before the call, so being empty proves it was
        // overwritten with what is stored.
        QVERIFY(stored.isEmpty());
    }

    // Which country the default rule chooses when the server list arrives.
    void defaultRule_data() {
        // Put into the user defaults before the controller starts, in this order.
        QTest::addColumn<QStringList>("archived");
        QTest::addColumn<QString>("tab"); // clicked before the server list arrives
        QTest::addColumn<QStringList>("countries");
        QTest::addColumn<QString>("chosen");
        // One sign for each row of the all list, a star where the marker shows.
        QTest::addColumn<QString>("allMarkers");
        QTest::addColumn<int>("selectedRow");     // in the table of the tab shown
        QTest::addColumn<bool>("fromServerList"); // else the stored favourite

        QTest::newRow("a default country")
            << QStringList() << "all" << QStringList{"France:FR", "Germany:DE*", "Japan:JP"}
            << "Germany"
            << "-*-" << 1 << true;
        QTest::newRow("no default: the first")
            << QStringList() << "all" << QStringList{"France:FR", "Germany:DE", "Japan:JP"}
            << "France"
            << "*--" << 0 << true;
        // The null name tells the test to expect no choice and no post.
        QTest::newRow("no countries")
            << QStringList() << "all" << QStringList() << QString() << "" << -1 << false;
        QStringList many;
        for (int i = 1; i <= 30; ++i) {
            // Only Country 26 gets the star of a default country. Counting starts at 1, so it
            // stands in row 25.
            many << QStringLiteral("Country %1:C%1").arg(i) + (i == 26 ? "*" : "");
        }
        QTest::newRow("the default far down the list")
            << QStringList() << "all" << many << "Country 26"
            << QString(25, '-') + "*" + QString(4, '-') << 25 << true;
        // The archive's order counts, not the server's: Japan is stored first and wins over the
        // default Germany. It is row 0 of the favourites, while its marker in the all list appears
        // at row 2.
        QTest::newRow("favourites tab: the first favourite")
            << QStringList{"Japan:JP", "France:FR"} << "favourites"
            << QStringList{"France:FR", "Germany:DE*", "Japan:JP"} << "Japan"
            << "--*" << 0 << false;
        // The rule does not fall back on the other tab: Germany is the default, yet nothing is
        // chosen while the empty favourites are shown.
        QTest::newRow("favourites tab without favourites")
            << QStringList() << "favourites" << QStringList{"France:FR", "Germany:DE*"} << QString()
            << "--" << -1 << false;
    }
    void defaultRule() {
        QFETCH(QStringList, archived);
        QFETCH(QString, tab);
        QFETCH(QStringList, countries);
        QFETCH(QString, chosen);
        QFETCH(QString, allMarkers);
        QFETCH(int, selectedRow);
        QFETCH(bool, fromServerList);
        // Has to come before the Stage, whose controller reads the archive when it starts.
        storeFavourites(serverList(archived));
        SelectRecorder posts;
        Stage stage;
        QVERIFY(stage.show());
        ClustersVC* list = stage.list;
        // Clicked before the answer, because the rule looks at the tab shown when the server list
        // arrives.
        if (tab == "favourites") {
            clickButton(list->btnTabFavourites());
            QCOMPARE(list->tabView()->currentIndex(), 1);
        }
        const ZRVPNCountryList answer = serverList(countries);
        serverAnswers(answer);
        runMainQueue();

        ClustersTableView* shown =
            tab == "favourites" ? list->tableFavourites() : list->tableAllLocations();
        QCOMPARE(shown->selectedRow(), selectedRow);
        QCOMPARE(markers(list->tableAllLocations()), allMarkers);
        if (chosen.isNull()) {
            QVERIFY(!list->selectedCountry());
            QVERIFY(posts.posted().isEmpty());
            return;
        }
        // Chosen, posted last and made the engine's current country.
        const ZRVPNCountryPtr chosenCountry = list->selectedCountry();
        QVERIFY(chosenCountry);
        QCOMPARE(chosenCountry->countryName(), chosen);
        // Several posts may have come before; the last one is what a listener is left with.
        QCOMPARE(posts.last(), chosenCountry);
        QVERIFY(chosenCountry->clusterSelected());
        QCOMPARE(ZRVPNManager::sharedManager()->currentCountry(), chosenCountry);
        // One user-info entry, "currentCountry", in every post.
        QStringList keys = posts.keys();
        // As many keys as posts means one entry in each. With the duplicates removed, a single
        // name must remain.
        QCOMPARE(keys.size(), posts.posted().size());
        keys.removeDuplicates();
        QCOMPARE(keys, QStringList{"currentCountry"});
        // A favourite and a served country can share a name and still be two objects. Searching
        // the right list shows which one was chosen: in the favourites tab it must be the stored
        // one.
        const ZRVPNCountryList source =
            fromServerList ? answer : list->tableSourceFavourites()->tableData();
        QVERIFY(source.contains(chosenCountry));
        // Every cell of that name, in both tables, shows the marker.
        const QStringList favourites = rowNames(list->tableFavourites());
        // A chosen country that is no favourite gives 0 on both sides; for the chosen Japan in the
        // favourites case both are 1.
        QCOMPARE(markers(list->tableFavourites()).count('*'), favourites.count(chosen));
    }

    void favouritesKeptAcrossRestart() {
        const ZRVPNCountryList answer =
            serverList({"France:FR", "Germany:DE*", "Japan:JP", "Spain:ES"});
        {
            // This Stage dies at the end of the block, which ends the first run. m_home stays, and
            // the stored favourites with it.
            Stage stage;
            QVERIFY(stage.show());
            serverAnswers(answer);
            ClustersTableView* all = stage.list->tableAllLocations();
            // Japan is starred before France, so the order checked below cannot be the order of
            // the clicks.
            clickStar(all, 2);
            clickStar(all, 0);
            QVERIFY(starOf(all, 0)->isChecked() && starOf(all, 2)->isChecked());
            // In the all list's order, the engine's own objects.
            QCOMPARE(stage.list->tableSourceFavourites()->tableData(),
                     (ZRVPNCountryList{answer.at(0), answer.at(2)}));
            QCOMPARE(rowNames(stage.list->tableFavourites()), (QStringList{"France", "Japan"}));
        }
        ZRVPNCountryList stored;
        // Read after the first list is gone, so this is what the next start will find.
        QVERIFY(storedFavourites(&stored));
        QCOMPARE(namesOf(stored), (QStringList{"France", "Japan"}));

        // A new run: the list reads what the last one stored.
        SelectRecorder posts;
        Stage stage;
        QVERIFY(stage.show());
        ClustersVC* list = stage.list;
        const ZRVPNCountryList favourites = list->tableSourceFavourites()->tableData();
        QCOMPARE(namesOf(favourites), (QStringList{"France", "Japan"}));
        // The first run's objects are still alive in answer. Not finding them shows that the
        // favourites were decoded from the archive.
        QVERIFY(!favourites.contains(answer.at(0)) && !favourites.contains(answer.at(2)));
        // Id and address must survive the archive, since a stored favourite can be chosen without
        // help from the server list.
        QCOMPARE(favourites.at(1)->countryId(), answer.at(2)->countryId());
        QCOMPARE(favourites.at(1)->serverAddress(), answer.at(2)->serverAddress());
        // The stars came back onto the all list by name.
        serverAnswers(serverList({"France:FR", "Germany:DE*", "Japan:JP", "Spain:ES"}));
        QStringList starred;
        for (int row = 0; row < 4; ++row) {
            // Collects the starred rows by name; the answer just given consists of new objects on
            // which the test set no star.
            if (starOf(list->tableAllLocations(), row)->isChecked()) {
                starred << rowNames(list->tableAllLocations()).at(row);
            }
        }
        QCOMPARE(starred, (QStringList{"France", "Japan"}));
        QCOMPARE(rowNames(list->tableFavourites()), (QStringList{"France", "Japan"}));
    }

    void favouriteOfCountryNoLongerServed() {
        ZRVPNCountryPtr atlantis = country("Atlantis", "AQ", 77);
        // An address that no served country has, so the later check can tell that it came from the
        // archive.
        atlantis->setServerAddress("10.9.9.9");
        storeFavourites({atlantis, country("France", "FR", 1)});
        SelectRecorder posts;
        Stage stage;
        QVERIFY(stage.show());
        ClustersVC* list = stage.list;
        serverAnswers(serverList({"France:FR", "Germany:DE*"}));
        // The answer does not remove Atlantis: a stored favourite stays even when the server no
        // longer offers it.
        QCOMPARE(rowNames(list->tableFavourites()), (QStringList{"Atlantis", "France"}));
        QVERIFY(starOf(list->tableAllLocations(), 0)->isChecked());
        QVERIFY(!starOf(list->tableAllLocations(), 1)->isChecked());

        // Chosen from the favourites: the stored object, with its stored server.
        clickButton(list->btnTabFavourites());
        clickRow(list->tableFavourites(), 0);
        QCOMPARE(posts.last()->countryName(), QString("Atlantis"));
        QCOMPARE(posts.last()->countryId(), 77);
        QCOMPARE(posts.last()->serverAddress(), QString("10.9.9.9"));
        QCOMPARE(list->selectedCountry(), posts.last());
        QCOMPARE(markers(list->tableFavourites()), QString("*-"));
        // The choice moved to Atlantis, which has no row here, so Germany must lose the marker it
        // got as the default.
        QCOMPARE(markers(list->tableAllLocations()), QString("--"));

        // A star set in the all list makes the favourites its starred countries.
        clickButton(list->btnTabAllLocations());
        clickStar(list->tableAllLocations(), 1);
        // Atlantis has no row in the all list, so it drops out when the favourites are made anew
        // from there, and the archive below loses it too.
        QCOMPARE(rowNames(list->tableFavourites()), (QStringList{"France", "Germany"}));
        ZRVPNCountryList stored;
        QVERIFY(storedFavourites(&stored));
        QCOMPARE(namesOf(stored), (QStringList{"France", "Germany"}));
    }

    void starClearedInFavouritesTab() {
        SelectRecorder posts;
        Stage stage;
        QVERIFY(stage.show());
        ClustersVC* list = stage.list;
        const ZRVPNCountryList answer = serverList({"France:FR", "Germany:DE*", "Japan:JP"});
        serverAnswers(answer);
        clickStar(list->tableAllLocations(), 0);
        clickStar(list->tableAllLocations(), 2);
        clickButton(list->btnTabFavourites());
        // Changing the tab keeps the choice although Germany is no favourite; the default rule is
        // for when nothing is chosen.
        QCOMPARE(list->selectedCountry(), answer.at(1));
        QCOMPARE(rowNames(list->tableFavourites()), (QStringList{"France", "Japan"}));

        // Forgets the posts made so far, so that the check for silence below concerns the star
        // alone.
        posts.clear();
        clickStar(list->tableFavourites(), 1);
        QCOMPARE(rowNames(list->tableFavourites()), QStringList{"France"});
        // The favourites hold the engine's own objects after a star was set in the all list, so
        // clearing one there also changes the country in the answer.
        QVERIFY(!answer.at(2)->clusterFavourited());
        ZRVPNCountryList stored;
        QVERIFY(storedFavourites(&stored));
        QCOMPARE(namesOf(stored), QStringList{"France"});
        // The choice is cleared, silently; the engine keeps its country.
        QVERIFY(!list->selectedCountry());
        QVERIFY(posts.posted().isEmpty());
        QCOMPARE(markers(list->tableAllLocations()), QString("---"));
        QCOMPARE(ZRVPNManager::sharedManager()->currentCountry(), answer.at(1));

        // The next tab change chooses again by the default rule.
        clickButton(list->btnTabAllLocations());
        QCOMPARE(list->selectedCountry(), answer.at(1));
        QCOMPARE(posts.last(), answer.at(1));
        QCOMPARE(list->tableAllLocations()->selectedRow(), 1);
        QCOMPARE(markers(list->tableAllLocations()), QString("-*-"));
        // Coming back to the tab must not disturb the stars: France keeps its own and Japan's
        // stays cleared.
        QVERIFY(starOf(list->tableAllLocations(), 0)->isChecked());
        QVERIFY(!starOf(list->tableAllLocations(), 2)->isChecked());
    }

    void selectionLostAndRegained() {
        // Gives a Japan of its own beside the one in the answer. No star is clicked in this test,
        // so the favourites keep this stored object to the end.
        storeFavourites({country("Japan", "JP", 3)});
        SelectRecorder posts;
        Stage stage;
        QVERIFY(stage.show());
        ClustersVC* list = stage.list;
        const ZRVPNCountryList answer = serverList({"France:FR", "Germany:DE*", "Japan:JP"});
        serverAnswers(answer);
        ClustersTableView* all = list->tableAllLocations();

        clickRow(all, 0);
        QCOMPARE(list->selectedCountry(), answer.at(0));
        QCOMPARE(posts.last(), answer.at(0));
        QCOMPARE(markers(all), QString("*--"));

        // A click on empty space: the row comes back and the choice is posted again.
        posts.clear();
        // The table reports the loss to the controller, which selects the row of the chosen
        // country again. The user cannot end up without a choice by clicking beside the rows.
        clickEmptySpace(all);
        QCOMPARE(all->selectedRow(), 0);
        QVERIFY(onlyPosted(posts, answer.at(0)));
        QCOMPARE(list->selectedCountry(), answer.at(0));

        // In the favourites the chosen France is not there: no row takes it.
        clickButton(list->btnTabFavourites());
        QCOMPARE(list->tableFavourites()->selectedRow(), -1);
        posts.clear();
        clickEmptySpace(list->tableFavourites());
        // With no row to select again nothing is posted, yet France stays the choice.
        QVERIFY(posts.posted().isEmpty());
        QCOMPARE(list->selectedCountry(), answer.at(0));

        // The stored Japan chosen there, lost and regained.
        clickRow(list->tableFavourites(), 0);
        // Taken from the source, because the object made at the top went through the archive and
        // came back as another one.
        const ZRVPNCountryPtr storedJapan = list->tableSourceFavourites()->tableData().at(0);
        QVERIFY(storedJapan != answer.at(2));
        QCOMPARE(list->selectedCountry(), storedJapan);
        posts.clear();
        clickEmptySpace(list->tableFavourites());
        QCOMPARE(list->tableFavourites()->selectedRow(), 0);
        QVERIFY(onlyPosted(posts, storedJapan));
        // Both Japans show the marker.
        QCOMPARE(markers(all), QString("--*"));
        QCOMPARE(markers(list->tableFavourites()), QString("*"));
    }

    void loadingOverlayFollowsThePanel() {
        SelectRecorder posts;
        Stage stage;
        QVERIFY(stage.show());
        ClustersVC* list = stage.list;
        const ZRVPNCountryList answer = serverList({"France:FR", "Germany:DE*", "Japan:JP"});
        serverAnswers(answer);
        QVERIFY(!list->loadingOverlay()->isVisible());

        platform::NotificationCenter::defaultCenter()->post(ClustersVC::NotificationLoadingStart);
        // The overlay follows the notification by way of the main queue, so it is not there before
        // this.
        runMainQueue();
        QVERIFY(list->loadingOverlay()->isVisible());
        // The overlay covers the whole list, tabs included, not just the table.
        QCOMPARE(list->loadingOverlay()->geometry(), list->rect());
        ScreenShots::save(&stage.window, "loading");
        // The overlay takes the clicks meant for the rows.
        posts.clear();
        // Sent to a point of the window and not to the table itself; a click given straight to the
        // table would pass the overlay by.
        clickAt(&stage.window, rowPoint(list->tableAllLocations(), 0));
        clickStar(list->tableAllLocations(), 2);
        QVERIFY(posts.posted().isEmpty());
        // Germany, the default chosen when the answer came, is still the choice.
        QCOMPARE(list->selectedCountry(), answer.at(1));
        QVERIFY(!answer.at(2)->clusterFavourited());

        platform::NotificationCenter::defaultCenter()->post(ClustersVC::NotificationLoadingEnd);
        runMainQueue();
        QVERIFY(!list->loadingOverlay()->isVisible());
        // The end posts the choice again (the connect button depends on it).
        QCOMPARE(posts.last(), answer.at(1));
        QCOMPARE(list->tableAllLocations()->selectedRow(), 1);
        QCOMPARE(markers(list->tableAllLocations()), QString("-*-"));
    }

    void serverListRefreshes() {
        SelectRecorder posts;
        Stage stage;
        QVERIFY(stage.show());
        ClustersVC* list = stage.list;
        ClustersTableView* all = list->tableAllLocations();
        serverAnswers(serverList({"France:FR", "Germany:DE*", "Japan:JP"}));
        // Japan is neither the default nor the first row, so the default rule could not choose it
        // by chance later on.
        clickRow(all, 2);
        clickStar(all, 0);
        QCOMPARE(list->selectedCountry()->countryName(), QString("Japan"));

        // A fresh answer: new objects; the choice moves to the new Japan by name.
        const ZRVPNCountryList second =
            serverList({"Austria:AT", "France:FR", "Germany:DE*", "Japan:JP"});
        serverAnswers(second);
        QCOMPARE(rowNames(all), (QStringList{"Austria", "France", "Germany", "Japan"}));
        // Austria in front moves Japan from row 2 to row 3. Keeping the row number would give
        // Germany.
        QCOMPARE(list->selectedCountry(), second.at(3));
        QCOMPARE(posts.last(), second.at(3));
        QCOMPARE(all->selectedRow(), 3);
        QCOMPARE(markers(all), QString("---*"));
        // The star is set on the new object as well as shown by its button, so the favourites can
        // be made from this answer.
        QVERIFY(second.at(1)->clusterFavourited());
        QVERIFY(starOf(all, 1)->isChecked());

        // A failed request: an empty list; the favourites keep their objects.
        const ZRVPNCountryList favourites = list->tableSourceFavourites()->tableData();
        serverAnswers(ZRVPNCountryList());
        QCOMPARE(all->numberOfRows(), 0);
        QCOMPARE(all->placeholderText(), LocalString::forKey("clusters_no_locations"));
        QCOMPARE(list->tableSourceFavourites()->tableData(), favourites);
        // The choice outlives its row: with no country served, the Japan of the second answer is
        // still held.
        QCOMPARE(list->selectedCountry(), second.at(3));
        QVERIFY(!list->loadingOverlay()->isVisible());

        // The list comes back.
        const ZRVPNCountryList third = serverList({"France:FR", "Japan:JP"});
        serverAnswers(third);
        // Without a default country the rule would choose France at row 0. Japan shows that the
        // kept choice was found again by name.
        QCOMPARE(list->selectedCountry(), third.at(1));
        QCOMPARE(posts.last(), third.at(1));
        QVERIFY(third.at(0)->clusterFavourited());
    }

    void tabClicks() {
        SelectRecorder posts;
        Stage stage;
        QVERIFY(stage.show());
        ClustersVC* list = stage.list;
        const ZRVPNCountryList answer = serverList({"France:FR", "Germany:DE*", "Japan:JP"});
        serverAnswers(answer);
        clickStar(list->tableAllLocations(), 2);
        clickRow(list->tableAllLocations(), 0);

        // The tab shown, clicked again: nothing reloaded, nothing posted.
        posts.clear();
        QAbstractButton* allTab = list->btnTabAllLocations();
        clickButton(allTab);
        // A checkable button would switch itself off at a second click. The tab shown has to stay
        // checked.
        QVERIFY(allTab->isChecked());
        QCOMPARE(list->tableAllLocations()->selectedRow(), 0);
        QVERIFY(posts.posted().isEmpty());

        QAbstractButton* favouritesTab = list->btnTabFavourites();
        clickButton(favouritesTab);
        QCOMPARE(list->selectedTab(), 1);
        QCOMPARE(list->tabView()->currentIndex(), 1);
        QVERIFY(favouritesTab->isChecked() && !allTab->isChecked());
        QVERIFY(list->tableFavourites()->isVisible() && !list->tableAllLocations()->isVisible());
        // A change of tab posts the choice again, even though France has no row among the
        // favourites.
        QCOMPARE(posts.last(), answer.at(0));
        QCOMPARE(list->selectedCountry(), answer.at(0));
        clickButton(favouritesTab);
        QVERIFY(favouritesTab->isChecked());
        QCOMPARE(list->selectedTab(), 1);

        // Keys move the choice in the table shown.
        clickButton(allTab);
        ClustersTableView* all = list->tableAllLocations();
        // The key presses are meant for the table, and after the tab click the focus may be
        // elsewhere.
        all->setFocus();
        // Going back to this tab selected France at row 0 again, so one step down gives Germany at
        // row 1.
        QTest::keyClick(all, Qt::Key_Down);
        runMainQueue();
        QCOMPARE(list->selectedCountry(), answer.at(1));
        QTest::keyClick(all, Qt::Key_End);
        runMainQueue();
        QCOMPARE(list->selectedCountry(), answer.at(2));
        QCOMPARE(posts.last(), answer.at(2));
        QTest::keyClick(all, Qt::Key_Home);
        runMainQueue();
        QCOMPARE(posts.last(), answer.at(0));
        // After three moves just one marker is left; the rows passed on the way have given theirs
        // up.
        QCOMPARE(markers(all), QString("*--"));
    }

    void shownAgainPostsTheChoice() {
        SelectRecorder posts;
        Stage stage;
        QVERIFY(stage.show());
        const ZRVPNCountryList answer = serverList({"France:FR", "Germany:DE*"});
        serverAnswers(answer);
        // The home window shows another panel, then the list again.
        stage.container->hide();
        // Cleared after hiding, so that only posts caused by showing the list again are counted.
        posts.clear();
        stage.container->show();
        runMainQueue();
        // Exactly one post: choosing the row again and reporting the choice must not add up to
        // two.
        QCOMPARE(posts.posted(), ZRVPNCountryList{answer.at(1)});
        QCOMPARE(stage.list->tableAllLocations()->selectedRow(), 1);
    }

    void archiveThatDoesNotDecode_data() {
        QTest::addColumn<QVariant>("stored");
        // A real archive of two countries that loses its last nine bytes: it begins correctly and
        // fails only on the way.
        QByteArray cut = ZRVPNCountry::archivedDataWithCountries(
            {country("France", "FR", 1), country("Japan", "JP", 3)});
        cut.chop(9);
        // The length is given because the first byte is zero; without it the text would end there
        // and the array would be empty.
        QTest::newRow("damaged bytes") << QVariant(QByteArray("\x00\x01garbage", 9));
        QTest::newRow("cut short") << QVariant(cut);
        // Empty but not null, so a value is stored under the key, unlike at a first launch.
        QTest::newRow("empty data") << QVariant(QByteArray(""));
        // This row and the next store a value that is no byte array at all, so the type has to be
        // checked before decoding.
        QTest::newRow("a text") << QVariant(QString("France"));
        QTest::newRow("a list") << QVariant(QStringList{"France", "Japan"});
    }
    void archiveThatDoesNotDecode() {
        QFETCH(QVariant, stored);
        // Written straight to the defaults, since these values are not archives of countries. It
        // has to happen before the Stage reads the key.
        platform::UserDefaults::standardUserDefaults().setObject(stored,
                                                                 ClustersVC::ClusterItemsKey);
        Stage stage;
        QVERIFY(stage.show());
        QCOMPARE(stage.list->tableFavourites()->numberOfRows(), 0);
        ZRVPNCountryList decoded{country("x", "X", 1)};
        // Succeeds because the controller has replaced the unreadable value with a proper archive
        // of no countries.
        QVERIFY(storedFavourites(&decoded));
        QVERIFY(decoded.isEmpty());
        // The list goes on working.
        serverAnswers(serverList({"France:FR", "Japan:JP"}));
        // A star set afterwards is stored as usual, so the bad value has no lasting effect.
        clickStar(stage.list->tableAllLocations(), 1);
        QVERIFY(storedFavourites(&decoded));
        QCOMPARE(namesOf(decoded), QStringList{"Japan"});
    }

    void logLines() {
        // Made before the Stage, or the lines written while the list is built would be missed.
        LogCapture log;
        Stage stage;
        QVERIFY(stage.show());
        serverAnswers(serverList({"France:FR", "Germany:DE*"}));
        auto* center = platform::NotificationCenter::defaultCenter();
        center->post(ClustersVC::NotificationLoadingStart);
        center->post(ClustersVC::NotificationLoadingEnd);
        // The steps from here on cause the last lines expected below, and the order of the calls
        // fixes the order of the lines.
        clickStar(stage.list->tableAllLocations(), 0);
        clickEmptySpace(stage.list->tableAllLocations());
        // Called directly, so its line comes after the deselect that the click on empty space
        // reported.
        stage.list->deselectAll();

        const QString clusters = "ZRKT_BUNDLE_ID.vpn.clusters";
        struct Line {
            QString subsystem; // "-" for the plain log
            QString text;
        };
        // The lines must appear in this order, but others may stand between them. An empty
        // subsystem is a value to compare; the dash asks for the plain level instead.
        const QList<Line> expected{
            {clusters, "-[ClustersVC viewDidLoad]"},
            {"", "-[ClustersVC notificationsSubscribe]"},
            {clusters, "-[ClustersVC viewWillAppear]"},
            {clusters, "[ClustersVC] Handle notification: 'name = NOTIFICATION_CLUSTERS_LOADED; "
                       "userInfo = {ZRVpnKeyClustersArray = 2 countries}."},
            {"", "-[ClustersVC recieveLoadingStartNotification:]"},
            {"", "-[ClustersVC recieveLoadingEndNotification:]"},
            {"-", "|ClustersVC| NT_LOADING_END"},
            {"-", "|ClusterCellView| clickFavourite"},
            {"-", "|ClustersVC| clustersTableSource didFavouriteCell: ZRVPNCountry"},
            {"-", "|ClustersVC| id: allLocations"},
            {"-", "|ClustersVC| clustersTableSourceDidDeselect"},
            {"-", "-[ClustersVC deselectAll]"},
        };
        const QList<platform::LogRecord> records = log.records();
        int at = 0;
        for (const Line& line : expected) {
            const bool plain = line.subsystem == "-";
            // The search goes on from the last record found and never back, so a line logged too
            // early counts as missing. A plain line is compared by text and level. The others also
            // need their subsystem and a category, which is GUI with a subsystem and empty
            // without.
            while (at < records.size() &&
                   !(records.at(at).message == line.text &&
                     (plain ? records.at(at).level == platform::LogLevel::Plain
                            : records.at(at).level == platform::LogLevel::Default &&
                                  records.at(at).subsystem == line.subsystem &&
                                  records.at(at).category ==
                                      (line.subsystem.isEmpty() ? "" : "GUI")))) {
                ++at;
            }
            // Reaching the end means no later record fits. If found, at stays on that record;
            // since neighbouring expected lines differ, it cannot serve for the next one as well.
            QVERIFY2(at < records.size(), qPrintable("missing, or out of order: " + line.text));
        }
    }

private:
    std::unique_ptr<Home> m_home;
};

QTEST_MAIN(TestClustersVC)
#include "tst_ClustersVC.moc"
