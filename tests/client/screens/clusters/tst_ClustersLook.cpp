// The country list as the user sees it, in each offered language: tab titles
// and empty-list texts whole, rows with flag, name, star and marker. Saves a
// screenshot of each look.

#include "clusters/ClustersTabButtonTextCell.h"
#include "ClustersFixture.h"
#include "NamedColor.h"

#include <QPainter>

using namespace clusterstest;

namespace {

// Shows the country list in a real window, in six languages at two sizes, and checks it by
// measuring texts, pixels and cell geometry. inEveryLanguage takes one Stage through loading,
// filled, favourites, no favourites and no locations; the order matters, because each state grows
// out of the clicks and answers before it. rowsAsDrawn compares one grabbed picture with the named
// colours and then measures the cells. A Home is made before each data row and dropped after it.
const QStringList kLanguages{"en", "de", "fr", "es", "it", "ru"};

// An entry is the name and the ISO code, and a star at the end marks the default country. The
// tests address rows by position from zero: 4 is France, 5 the default Germany, 7 Japan and 11 the
// United Kingdom.
ZRVPNCountryList sampleServerList() {
    return serverList({"Austria:AT", "Bosnia and Herzegovina:BA", "Brazil:BR", "Canada:CA",
                       "France:FR", "Germany:DE*", "India:IN", "Japan:JP", "Mexico:MX",
                       "Switzerland:CH", "Ukraine:UA", "United Kingdom:GB",
                       "United States of America:US"});
}

// Whether the text fits the rectangle with the font, wrapped at words.
bool fitsWrapped(const QFont& font, const QRect& rect, const QString& text) {
    // boundingRect wraps at the width of rect but does not clip. Text that is too tall, or one
    // word that is too wide, gives a rectangle reaching outside rect, and contains() then fails.
    const QRect needed =
        QFontMetrics(font).boundingRect(rect, int(Qt::AlignCenter | Qt::TextWordWrap), text);
    return rect.contains(needed);
}

void checkTabTitle(QAbstractButton* button) {
    auto* tab = qobject_cast<ClustersTabButtonTextCell*>(button);
    // The cast gives null for a button of another class, and the next line uses the pointer.
    QVERIFY(tab);
    const QRect titleRect = tab->titleRectForBounds(tab->rect());
    const ClustersTabButtonTextCell::TitleLayout layout = tab->titleLayout();
    const QFontMetrics metrics(layout.font);
    // Every word there, nothing cut, at a size still easy to read.
    QCOMPARE(layout.lines.join(' '), tab->text());
    for (const QString& line : layout.lines) {
        QVERIFY2(metrics.horizontalAdvance(line) <= titleRect.width(),
                 qPrintable(tab->text() + " is cut"));
    }
    // Lines are counted at full spacing: two lines at a spacing of 15 need a title rectangle at
    // least 30 high.
    QVERIFY(layout.lines.size() * metrics.lineSpacing() <= titleRect.height());
    // pointSizeF() is -1 for a font sized in pixels, so the layout has to set its font in points
    // to pass.
    QVERIFY2(layout.font.pointSizeF() >= ClustersTabButtonTextCell::SmallestPointSize,
             qPrintable(tab->text() + " is too small"));
}

} // namespace

class TestClustersLook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareScreenTest(); }
    void init() { m_home.reset(new Home); }
    // Emptied here because reset(new Home) in init builds the new Home before deleting an old one;
    // this way two never exist at once.
    void cleanup() { m_home.reset(); }

    void inEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const QString& language : kLanguages) {
            // The main panel's container, and a wider one.
            QTest::newRow(qPrintable(language)) << language << QSize(186, 319);
            QTest::newRow(qPrintable(language + "-wide")) << language << QSize(280, 300);
        }
    }
    void inEveryLanguage() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        // Set before the Stage is built, so that the screen makes its texts in this language.
        LocalString::setAppLanguageCode(language);
        const QString tag = QTest::currentDataTag();
        Stage stage(size);
        QVERIFY(stage.show());
        ClustersVC* list = stage.list;
        QCOMPARE(list->btnTabAllLocations()->text(), LocalString::forKey("tab_all_locations"));
        QCOMPARE(list->btnTabFavourites()->text(), LocalString::forKey("tab_favourites"));
        // The comparison above would also hold if a missing text came back as its own key, so the
        // key itself is ruled out.
        QVERIFY(list->btnTabFavourites()->text() != "tab_favourites");
        checkTabTitle(list->btnTabAllLocations());
        checkTabTitle(list->btnTabFavourites());

        // Before the first server list, and the favourites before the first star.
        ClustersTableView* all = list->tableAllLocations();
        QCOMPARE(all->placeholderText(), LocalString::forKey("clusters_loading"));
        // The text gets the viewport less 20 pixels at each side and 12 at top and bottom: a width
        // of 186 leaves 146.
        QVERIFY(fitsWrapped(all->font(), all->viewport()->rect().adjusted(20, 12, -20, -12),
                            all->placeholderText()));
        ScreenShots::save(&stage.window, tag + "-loading-list");

        serverAnswers(sampleServerList());
        clickStar(all, 4);
        clickStar(all, 7);
        clickRow(all, 11);
        ScreenShots::save(&stage.window, tag + "-all-locations");
        // indexOf finds the first marker, so 11 also proves that Germany, the default at row 5,
        // has lost its own.
        QCOMPARE(markers(all).indexOf('*'), 11);

        clickButton(list->btnTabFavourites());
        QCOMPARE(rowNames(list->tableFavourites()), (QStringList{"France", "Japan"}));
        ScreenShots::save(&stage.window, tag + "-favourites");

        // Row 0 is clicked twice on purpose: once France is gone, Japan moves up into its place.
        clickStar(list->tableFavourites(), 0);
        clickStar(list->tableFavourites(), 0);
        ClustersTableView* favourites = list->tableFavourites();
        QCOMPARE(favourites->numberOfRows(), 0);
        QCOMPARE(favourites->placeholderText(), LocalString::forKey("clusters_no_favourites"));
        QVERIFY2(fitsWrapped(favourites->font(),
                             favourites->viewport()->rect().adjusted(20, 12, -20, -12),
                             favourites->placeholderText()),
                 "the text for no favourites is cut");
        ScreenShots::save(&stage.window, tag + "-no-favourites");

        serverAnswers(ZRVPNCountryList());
        clickButton(list->btnTabAllLocations());
        QCOMPARE(all->placeholderText(), LocalString::forKey("clusters_no_locations"));
        QVERIFY(fitsWrapped(all->font(), all->viewport()->rect().adjusted(20, 12, -20, -12),
                            all->placeholderText()));
        ScreenShots::save(&stage.window, tag + "-no-locations");
    }

    // Rows of the same height, the chosen one painted, the star and marker in place.
    void rowsAsDrawn() {
        Stage stage(QSize(186, 319));
        QVERIFY(stage.show());
        serverAnswers(sampleServerList());
        ClustersTableView* all = stage.list->tableAllLocations();
        clickRow(all, 1);
        // The picture is in device pixels and mapTo counts logical ones, so the points below match
        // at a device pixel ratio of 1.
        const QImage shot = stage.window.grab().toImage();
        const QRect selected = all->rectOfRow(1);
        const QPoint inSelected =
            all->viewport()->mapTo(&stage.window, QPoint(selected.left() + 2, selected.top() + 2));
        const QPoint inOther = all->viewport()->mapTo(
            &stage.window, QPoint(selected.left() + 2, all->rectOfRow(3).top() + 2));
        QCOMPARE(QColor(shot.pixel(inSelected)),
                 platform::NamedColor::named("SelectionBackground"));
        QCOMPARE(QColor(shot.pixel(inOther)), platform::NamedColor::named("Background2"));
        for (int row = 0; row < 4; ++row) {
            // With false the table returns a cell only if it is already made, otherwise null.
            ClusterCellView* cell = all->viewAtRow(row, false);
            QVERIFY(cell);
            QCOMPARE(cell->height(), all->rowHeight());
            QCOMPARE(cell->imageView()->geometry().center().y(), cell->rect().center().y());
            QVERIFY(cell->btnFavourite()->geometry().right() <
                    cell->markerImage()->geometry().left());
            // right() is the last pixel inside, so a marker ending at the edge of a cell 186 wide
            // gives 185 and passes.
            QVERIFY(cell->markerImage()->geometry().right() < cell->width());
        }
        ScreenShots::save(&stage.window, "rows");
    }

private:
    std::unique_ptr<Home> m_home;
};

QTEST_MAIN(TestClustersLook)
#include "tst_ClustersLook.moc"
