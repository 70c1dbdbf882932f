// The info pop-up and its background in a real window: the title and message
// it shows, its close control, and the thin border that only a full redraw
// of the background strokes.
#include "about/InfoBackground.h"
#include "about/InfoPopupVC.h"
#include "LocalString.h"
#include "NamedColor.h"
#include "NotificationCenter.h"
#include "ScreenShots.h"
#include "UpdateAboutFixture.h"

#include <QPainter>
#include <QtTest>

using namespace updateabout;

namespace {

// The background drawn into an image, for the area `dirty` of a redraw.
QImage drawn(InfoBackground* background, const QRect& dirty) {
    // A new QImage has undefined pixels, so it is filled with white first. The comparison with a
    // blank image later depends on both starting from the same colour.
    QImage image(background->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Called directly instead of through a paint event, so `dirty` can be any rectangle, even one
    // taller than the widget.
    background->drawBorder(&painter, dirty);
    return image;
}

} // namespace

class TestInfoPopup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void showsItsTextsAndCloses();
    void borderRect_data();
    void borderRect();
    void borderOnlyOnAFullRedraw_data();
    void borderOnlyOnAFullRedraw();
};

void TestInfoPopup::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    prepareScreenTest();
}

void TestInfoPopup::showsItsTextsAndCloses() {
    // Each language gets its own pop-up, built after the switch, so its texts are looked up and
    // measured in that language.
    for (const QString& language : Languages) {
        LocalString::setAppLanguageCode(language);
        InfoPopupVC popup;
        QVERIFY(popup.titleLabel() && popup.messageLabel());
        popup.titleLabel()->setText(LocalString::forKey(QStringLiteral("menu_check_update")));
        popup.messageLabel()->setText(
            LocalString::forKey(QStringLiteral("latest_version_already_installed")));
        // Outside data shows as it is, never as markup.
        QCOMPARE(popup.messageLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(popup.titleLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!popup.closeButton()->accessibleName().isEmpty());
        popup.show();
        // Clipping is measured only once the window is exposed, when the labels have their final
        // sizes.
        QVERIFY(QTest::qWaitForWindowExposed(&popup, 30000));
        QVERIFY2(clippedTexts(&popup).isEmpty(), qPrintable(clippedTexts(&popup).join(" | ")));
        ScreenShots::save(&popup, QStringLiteral("info-popup-%1").arg(language));

        // The counter and the observer's context belong to one pass of the loop, so each language
        // counts its closes from zero.
        int closes = 0;
        QObject context;
        platform::NotificationCenter::defaultCenter()->addObserver(
            QStringLiteral("NT_HIDE_INFO_POPUP"), &context,
            [&closes](const platform::Notification&) { ++closes; });
        popup.closeButton()->click();
        QCOMPARE(closes, 1);
    }
    LocalString::setAppLanguageCode(QStringLiteral("en"));
}

void TestInfoPopup::borderRect_data() {
    QTest::addColumn<QRect>("dirty");
    QTest::addColumn<QRectF>("border");
    // The origin moves in by 2 and each side shrinks by 3: 300 x 130 becomes 297 x 127, which ends
    // at x = 299 and y = 129, inside the view.
    QTest::newRow("whole view") << QRect(0, 0, 300, 130) << QRectF(2, 2, 297, 127);
    // The same sums away from the origin: 10 + 2 = 12, 20 + 2 = 22, 100 - 3 = 97, 50 - 3 = 47.
    QTest::newRow("moved origin") << QRect(10, 20, 100, 50) << QRectF(12, 22, 97, 47);
}

void TestInfoPopup::borderRect() {
    QFETCH(QRect, dirty);
    QFETCH(QRectF, border);
    QCOMPARE(InfoBackground::borderRect(dirty), border);
}

void TestInfoPopup::borderOnlyOnAFullRedraw_data() {
    QTest::addColumn<QRect>("dirty");
    QTest::addColumn<bool>("border");
    QTest::newRow("full redraw") << QRect(0, 0, 300, 130) << true;
    // 140 is more than the view's 130 and still strokes the border, so the heights need not be
    // equal.
    QTest::newRow("taller than the view") << QRect(0, 0, 300, 140) << true;
    QTest::newRow("upper half only") << QRect(0, 0, 300, 65) << false;
    // 129 against 130 is the nearest miss: a redraw one line short strokes nothing.
    QTest::newRow("one line less") << QRect(0, 0, 300, 129) << false;
}

void TestInfoPopup::borderOnlyOnAFullRedraw() {
    QFETCH(QRect, dirty);
    QFETCH(bool, border);
    InfoBackground background;
    // The rows of the data function are chosen for this size; another height would change which of
    // them count as full.
    background.resize(300, 130);
    QImage blank(background.size(), QImage::Format_ARGB32);
    blank.fill(Qt::white);
    QCOMPARE(drawn(&background, dirty) != blank, border);
    // A full paint of the widget fills it with its colour.
    const QImage painted = background.grab().toImage();
    // The centre of the 300 x 130 view, far from the border, so the pixel shows the fill alone.
    QCOMPARE(QColor(painted.pixel(150, 65)),
             platform::NamedColor::named(QStringLiteral("InfoBackground")));
}

QTEST_MAIN(TestInfoPopup)
#include "tst_InfoPopup.moc"
