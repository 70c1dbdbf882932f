// One country table with its source and cells, without the list's controller:
// what a click, a star and a selection made by a call report, the cells'
// deferred marker and flag, reuse after a reload, and what a screen reader finds.

#include "clusters/ClustersTableDelegate.h"
#include "ClustersFixture.h"
#include "FlagUtils.h"
#include "TextFieldCell.h"

#include <QAccessible>
#include <QAccessibleActionInterface>

using namespace clusterstest;

namespace {

// What the source tells its controller, with the country's flags at that moment.
class RecordingDelegate : public ClustersTableDelegate {
public:
    // A deselect adds to calls but not to cells, so the two share their indexes only up to the
    // first deselect.
    QStringList calls;
    // Not owned. The table hands its cells on after a reload, so a cell noted here may show
    // another country later.
    QList<ClusterCellView*> cells;
    // The flag is copied during the call. Read afterwards, it would show the final state and not
    // whether it was set in time.
    QList<bool> favouritedWhenTold;

    void clustersTableSourceDidFavouriteCell(ClustersTableSource*, ClusterCellView* cell) override {
        calls << "favourite";
        cells << cell;
        favouritedWhenTold << cell->clusterItem()->clusterFavourited();
    }
    void clustersTableSourceDidSelectCell(ClustersTableSource*, ClusterCellView* cell) override {
        calls << "select";
        cells << cell;
    }
    void clustersTableSourceDidDeselect(ClustersTableSource*) override { calls << "deselect"; }
};

// A window with one table served by one source.
struct TableStage {
    // Declared first and so destroyed last: the delegate and the source go before the window,
    // which then deletes the table as its child.
    QWidget window;
    ClustersTableView* table = nullptr;
    ClustersTableSource source;
    RecordingDelegate delegate;

    // reloadData comes last, once source, delegate and data are in place, so that the rows are
    // built from the given countries. The source works on the very objects passed in, so a test
    // can read the effect of a click from its own list.
    explicit TableStage(const ZRVPNCountryList& countries, const QSize& size = QSize(280, 240)) {
        window.resize(size);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        table = new ClustersTableView(&window);
        layout->addWidget(table);
        source.setTableView(table);
        source.setDelegate(&delegate);
        source.setTableData(countries);
        table->reloadData();
    }
    // The cells finish part of their work one main-loop turn later, so the queue is run before a
    // test looks at them. The result tells whether the window appeared within 30 seconds.
    bool show() {
        window.show();
        const bool exposed = QTest::qWaitForWindowExposed(&window, 30000);
        runMainQueue();
        return exposed;
    }
};

} // namespace

class TestClustersTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        prepareScreenTest();
        // Qt may leave accessibility off while no screen reader runs. This turns it on for all
        // tests of the class.
        QAccessible::setActive(true);
    }
    void init() { m_home.reset(new Home); }
    void cleanup() { m_home.reset(); }

    void cellsShowTheirCountries() {
        const ZRVPNCountryList countries = serverList({"France:FR", "Germany:DE", "Japan:JP"});
        // The flags are set before the table exists, so the cells have to pick up star and marker
        // when they are filled, without a click.
        countries.at(1)->setClusterFavourited(true);
        countries.at(2)->setClusterSelected(true);
        TableStage stage(countries);
        QVERIFY(stage.show());
        QCOMPARE(rowNames(stage.table), (QStringList{"France", "Germany", "Japan"}));
        QCOMPARE(markers(stage.table), QString("--*"));
        QVERIFY(!starOf(stage.table, 0)->isChecked());
        QVERIFY(starOf(stage.table, 1)->isChecked());
        ClusterCellView* cell = stage.table->viewAtRow(0, false);
        QCOMPARE(cell->clusterItem(), countries.at(0));
        QCOMPARE(cell->imageView()->image().name(), QString("fr"));
        // With automatic format detection a name containing tags would be drawn as markup; plain
        // text shows it letter by letter.
        QCOMPARE(cell->textField()->textFormat(), Qt::PlainText);
    }

    // Three outcomes are told apart: a known code gives the image of its lower-case name, no code
    // or the word Unknown gives the flag for unknown countries, and a code without an image gives
    // none at all.
    void flags_data() {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("image"); // empty: no flag
        QTest::newRow("a country") << "DE"
                                   << "de";
        QTest::newRow("lower case") << "jp"
                                    << "jp";
        QTest::newRow("no code") << QString() << "flag_unknown";
        QTest::newRow("Unknown") << "Unknown"
                                 << "flag_unknown";
        QTest::newRow("no such flag") << "XQ" << QString();
        // The code becomes part of an image name, so one shaped like a path must not fetch a
        // picture that is no flag.
        QTest::newRow("a path") << "../images/star_on" << QString();
    }
    void flags() {
        QFETCH(QString, iso);
        QFETCH(QString, image);
        TableStage stage({country("Somewhere", iso, 5)});
        QVERIFY(stage.show());
        ClusterCellView* cell = stage.table->viewAtRow(0, false);
        QVERIFY(cell);
        QCOMPARE(cell->imageView()->image().name(), image);
        // Checked apart from the name: flag_unknown has to be a loaded image, while the cases with
        // an empty name must give a null one.
        QCOMPARE(cell->imageView()->image().isNull(), image.isEmpty());
        // The name and the star show all the same.
        QCOMPARE(cell->textField()->text(), QString("Somewhere"));
        QVERIFY(cell->btnFavourite()->isVisible());
    }

    // The marker and the country's flag change one main-loop turn later; the last call wins.
    void deferredSelectedState_data() {
        QTest::addColumn<QList<bool>>("calls");
        QTest::addColumn<bool>("selected");
        QTest::newRow("one yes") << QList<bool>{true} << true;
        QTest::newRow("yes then no") << QList<bool>{true, false} << false;
        // Four changes are waiting when the queue runs. The last is yes, so the marker ends on
        // location_virtualIP.
        QTest::newRow("no, yes, no, yes") << QList<bool>{false, true, false, true} << true;
    }
    void deferredSelectedState() {
        QFETCH(QList<bool>, calls);
        QFETCH(bool, selected);
        const ZRVPNCountryList countries = serverList({"France:FR"});
        TableStage stage(countries);
        QVERIFY(stage.show());
        ClusterCellView* cell = stage.table->viewAtRow(0, false);
        // The calls follow each other without a turn of the main loop, so all of them are still
        // waiting at the two checks below.
        for (bool call : calls) {
            cell->setSelected(call);
        }
        QCOMPARE(cell->markerImage()->imageName(), QString("location_default"));
        QVERIFY(!countries.at(0)->clusterSelected());
        // Everything waiting runs here; only now may marker and country change, and they must
        // agree.
        runMainQueue();
        QCOMPARE(cell->markerImage()->imageName(),
                 selected ? QString("location_virtualIP") : QString("location_default"));
        QCOMPARE(countries.at(0)->clusterSelected(), selected);
    }

    // A choice is reported in two ways, as a post caught by SelectRecorder and as a call to the
    // delegate. With no controller here, both come from the table's own side, and each must come
    // once.
    void clickOnRowChoosesIt() {
        SelectRecorder posts;
        const ZRVPNCountryList countries = serverList({"France:FR", "Germany:DE", "Japan:JP"});
        TableStage stage(countries);
        QVERIFY(stage.show());
        clickRow(stage.table, 1);
        QCOMPARE(stage.table->selectedRow(), 1);
        QVERIFY(countries.at(1)->clusterSelected());
        // The whole list is compared, so a second post of the same country would fail as well.
        QCOMPARE(posts.posted(), ZRVPNCountryList{countries.at(1)});
        QCOMPARE(stage.delegate.calls, QStringList{"select"});
        // The reported cell must be the one the table shows at row 1, because the delegate learns
        // the country from the cell.
        QCOMPARE(stage.delegate.cells.at(0), stage.table->viewAtRow(1, false));
        QCOMPARE(markers(stage.table), QString("-*-"));
        QVERIFY(stage.table->rowViewAtRow(1)->isSelected());

        // The same row again changes nothing.
        clickRow(stage.table, 1);
        QCOMPARE(posts.posted().size(), 1);
        // Empty space: only the loss is reported.
        clickEmptySpace(stage.table);
        QCOMPARE(stage.table->selectedRow(), -1);
        QCOMPARE(stage.delegate.calls, (QStringList{"select", "deselect"}));
        // Still one: losing the selection reaches the delegate but posts no country.
        QCOMPARE(posts.posted().size(), 1);
        QVERIFY(!stage.table->rowViewAtRow(1)->isSelected());
    }

    void starClick() {
        const ZRVPNCountryList countries = serverList({"France:FR", "Germany:DE"});
        // Germany starts with a star and France without, so the same click sets one and clears the
        // other.
        countries.at(1)->setClusterFavourited(true);
        SelectRecorder posts;
        TableStage stage(countries);
        QVERIFY(stage.show());
        clickStar(stage.table, 0);
        clickStar(stage.table, 1);
        // The country's flag is set before the controller hears of it.
        QCOMPARE(stage.delegate.calls, (QStringList{"favourite", "favourite"}));
        // Recorded during the calls: true for France just starred, false for Germany just cleared.
        QCOMPARE(stage.delegate.favouritedWhenTold, (QList<bool>{true, false}));
        QVERIFY(countries.at(0)->clusterFavourited());
        QVERIFY(!countries.at(1)->clusterFavourited());
        // A star is no row click.
        QCOMPARE(stage.table->selectedRow(), -1);
        QVERIFY(posts.posted().isEmpty());
        // The tooltip names what the next click will do, the opposite of the present state: the
        // starred France offers removal.
        QCOMPARE(starOf(stage.table, 0)->toolTip(), LocalString::forKey("favourite_remove"));
        QCOMPARE(starOf(stage.table, 1)->toolTip(), LocalString::forKey("favourite_add"));
    }

    // A row chosen by a call while its cell is not made (scrolled away): the
    // cells of all rows are made and every one of that name is reported.
    void selectionOfRowWithoutCell() {
        QStringList entries;
        for (int i = 1; i <= 30; ++i) {
            // arg() fills both places, so row 0 holds Country 1 with code C1 and row 24 holds
            // Country 25.
            entries << QStringLiteral("Country %1:C%1").arg(i);
        }
        ZRVPNCountryList countries = serverList(entries);
        // Row 27 would hold Country 28. It gets a second object named Country 25 with its own id,
        // so two rows share a name.
        countries[27] = country("Country 25", "C25", 99);
        SelectRecorder posts;
        TableStage stage(countries);
        QVERIFY(stage.show());
        // The test depends on this: row 24 must lie outside the 240 pixels shown, or its cell
        // would exist already.
        QVERIFY(!stage.table->viewAtRow(24, false));
        stage.table->selectRow(24);
        // Two cells are reported, but only the country of the row really chosen is posted, not its
        // namesake.
        QCOMPARE(posts.posted(), ZRVPNCountryList{countries.at(24)});
        QCOMPARE(stage.delegate.calls, (QStringList{"select", "select"}));
        // The reports come in row order, 24 before 27.
        QCOMPARE(stage.delegate.cells.at(0)->clusterItem(), countries.at(24));
        QCOMPARE(stage.delegate.cells.at(1)->clusterItem(), countries.at(27));
        for (int row = 0; row < 30; ++row) {
            QVERIFY(stage.table->viewAtRow(row, false));
        }
        // The markers change one turn after the selection, so they cannot be read before this.
        runMainQueue();
        // 24 dashes and six more signs make the 30 rows, with the markers at 24 and 27.
        QCOMPARE(markers(stage.table), QString(24, '-') + "*--*--");
    }

    void reloadHandsCellsOnForReuse() {
        TableStage stage(serverList({"France:FR", "Germany:DE", "Japan:JP"}));
        QVERIFY(stage.show());
        // No turn of the main loop is asked for between this and the reload, so Japan's deferred
        // marker may still be waiting when its cell is handed on. It must not appear on Spain or
        // Italy.
        stage.table->selectRow(2);
        QList<ClusterCellView*> before;
        for (int row = 0; row < 3; ++row) {
            before << stage.table->viewAtRow(row, false);
        }
        const ZRVPNCountryList next = serverList({"Spain:ES", "Italy:IT"});
        next.at(0)->setClusterFavourited(true);
        stage.source.setTableData(next);
        stage.table->reloadData();
        runMainQueue();
        QCOMPARE(stage.table->numberOfRows(), 2);
        QCOMPARE(stage.table->selectedRow(), -1);
        for (int row = 0; row < 2; ++row) {
            ClusterCellView* cell = stage.table->viewAtRow(row, false);
            // Both rows must use cells from the three old ones. A reused cell still carries its
            // last country, so the checks below go through each part that has to be filled anew.
            QVERIFY(before.contains(cell));
            QCOMPARE(cell->clusterItem(), next.at(row));
            QCOMPARE(cell->textField()->text(), next.at(row)->countryName());
            // Only Spain, row 0, has a star; Italy must not inherit one from the cell's earlier
            // country.
            QCOMPARE(cell->btnFavourite()->isChecked(), row == 0);
            QCOMPARE(cell->imageView()->image().name(), next.at(row)->countryIso().toLower());
            QCOMPARE(cell->markerImage()->imageName(), QString("location_default"));
        }
    }

    void longNamesElide() {
        const QString name = "The United Kingdom of Great Britain and Northern Ireland";
        TableStage stage({country(name, "GB", 1)}, QSize(220, 120));
        QVERIFY(stage.show());
        auto* field = qobject_cast<TextFieldCell*>(stage.table->viewAtRow(0, false)->textField());
        QVERIFY(field);
        // Asks the field for the lines it would draw in its present size, so the check works on
        // the shortened text and not on the full name.
        const QStringList lines = field->visibleLines(field->contentsRect().size());
        QCOMPARE(lines.size(), 1);
        // U+2026 is the ellipsis that shows the name was shortened and not just cut off.
        QVERIFY2(lines.first().endsWith(QChar(0x2026)), qPrintable(lines.first()));
        QVERIFY(field->fontMetrics().horizontalAdvance(lines.first()) <= field->width());
        // The star and the marker keep their places inside the row.
        ClusterCellView* cell = stage.table->viewAtRow(0, false);
        QVERIFY(cell->rect().contains(cell->markerImage()->geometry()));
        // The name gives way, not the star: the field has to end where the star begins, however
        // long the text is.
        QVERIFY(cell->btnFavourite()->geometry().left() >= field->geometry().right());
        ScreenShots::save(&stage.window, "long-name");
    }

    // Walks the tree a screen reader sees, from the list to its rows and to the star in each row,
    // then uses its actions in place of the mouse. The actions must have the same effects as
    // clicks.
    void screenReaderFindsRowsAndStars() {
        SelectRecorder posts;
        const ZRVPNCountryList countries = serverList({"France:FR", "Germany:DE", "Japan:JP"});
        TableStage stage(countries, QSize(280, 70)); // Japan is out of sight
        stage.table->setAccessibleName("All Locations");
        QVERIFY(stage.show());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(stage.table);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QString("All Locations"));
        // All three rows count, including the one out of sight; a list of visible rows only would
        // hide Japan from the user.
        QCOMPARE(list->childCount(), 3);
        QStringList names;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* item = list->child(i);
            QCOMPARE(item->role(), QAccessible::ListItem);
            QCOMPARE(item->parent()->object(), stage.table);
            // Parent, child and index have to agree in both directions, or a screen reader loses
            // its place while moving through the list.
            QCOMPARE(list->indexOfChild(item), i);
            names << item->text(QAccessible::Name);
        }
        QCOMPARE(names, (QStringList{"France", "Germany", "Japan"}));
        QVERIFY(list->child(2)->state().offscreen);

        // The star of a row: a button named by what it does.
        QAccessibleInterface* japan = list->child(2);
        // The star is the row's only child; flag and marker are not offered as items of their own.
        QCOMPARE(japan->childCount(), 1);
        QAccessibleInterface* star = japan->child(0);
        QCOMPARE(star->role(), QAccessible::Button);
        // Compared with the English words, so the test needs English as the app's language.
        QCOMPARE(star->text(QAccessible::Name), QString("Add to favourites"));
        QCOMPARE(star->parent()->object(), japan->object());
        QVERIFY(star->state().checkable && !star->state().checked);
        // Japan is out of sight, and the press has to work on it all the same.
        star->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        runMainQueue();
        QVERIFY(countries.at(2)->clusterFavourited());
        QCOMPARE(stage.delegate.calls, QStringList{"favourite"});
        // The name changes together with the checked state, read through the same interface object
        // as before the press.
        QCOMPARE(star->text(QAccessible::Name), QString("Remove from favourites"));
        QVERIFY(star->state().checked);

        // Pressing a row chooses it as a click does.
        QAccessibleInterface* germany = list->child(1);
        QVERIFY(germany->state().selectable && !germany->state().selected);
        germany->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        runMainQueue();
        // Only Germany is listed, which also shows that pressing Japan's star chose nothing.
        QCOMPARE(posts.posted(), ZRVPNCountryList{countries.at(1)});
        QVERIFY(germany->state().selected);
        QCOMPARE(stage.table->selectedRow(), 1);
    }

    void emptyTableSaysWhy() {
        TableStage stage({});
        stage.table->setPlaceholderText(LocalString::forKey("clusters_no_favourites"));
        QVERIFY(stage.show());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(stage.table);
        QCOMPARE(list->childCount(), 0);
        // An empty list has no child to carry the explanation, so it is offered as the list's
        // description.
        QCOMPARE(list->text(QAccessible::Description),
                 LocalString::forKey("clusters_no_favourites"));
        // Keys and clicks on an empty table do nothing.
        stage.table->setFocus();
        QTest::keyClick(stage.table, Qt::Key_Down);
        clickEmptySpace(stage.table);
        // Not even a deselect is reported, since no row was selected before the click.
        QVERIFY(stage.delegate.calls.isEmpty());
    }

private:
    std::unique_ptr<Home> m_home;
};

QTEST_MAIN(TestClustersTable)
#include "tst_ClustersTable.moc"
