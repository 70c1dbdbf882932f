// The small views of the main panel: the loading overlay takes every click,
// and a Button acts only while its state is on.
#include "Button.h"
#include "OverlayView.h"
#include "ScreenShots.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

namespace {

// Counts the presses that reach it.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    // Accepting the event keeps it from travelling further up. Double clicks are counted too,
    // because QWidget's default handler for them calls this one.
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

} // namespace

class TestPanelViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareScreenTest(); }

    // The overlay is created after the button, so it lies above it among the parent's children. It
    // is sent the clicks directly, and Qt hands a mouse event that a widget ignores on to its
    // parent, so a count of 0 beneath shows that the overlay accepts them.
    void overlayTakesEveryClick() {
        PressCounter beneath;
        beneath.resize(200, 100);
        auto* button = new QPushButton(QStringLiteral("Under"), &beneath);
        button->setGeometry(10, 10, 100, 30);
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&] { ++clicks; });
        auto* overlay = new OverlayView(&beneath);
        overlay->setGeometry(beneath.rect());
        beneath.show();
        QVERIFY(QTest::qWaitForWindowExposed(&beneath, 30000));
        // The point (20, 20) lies over the button, which covers 10 to 110 across and 10 to 40
        // down. The double click at (150, 80) lies over the bare parent.
        QTest::mouseClick(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QTest::mouseDClick(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(150, 80));
        QCOMPARE(clicks, 0);
        QCOMPARE(beneath.presses, 0);
        overlay->hide();
        // The button answers once the overlay is hidden, so the zero above was not due to a dead
        // button.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    void buttonActsOnlyWhileOn_data() {
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("clicks");
        QTest::newRow("on") << true << 1;
        QTest::newRow("off") << false << 0;
    }
    // The state is the checked flag, set before the click. While off, the button has to swallow
    // the press: no clicked signal, and nothing passed on to the parent.
    void buttonActsOnlyWhileOn() {
        QFETCH(bool, on);
        QFETCH(int, clicks);
        PressCounter parent;
        parent.resize(120, 60);
        auto* button = new Button(&parent);
        button->setCheckable(true);
        button->setChecked(on);
        button->setGeometry(10, 10, 80, 30);
        int clicked = 0;
        connect(button, &Button::clicked, [&] { ++clicked; });
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent, 30000));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked, clicks);
        // The press goes nowhere else either.
        QCOMPARE(parent.presses, 0);
    }
};

QTEST_MAIN(TestPanelViews)
#include "tst_PanelViews.moc"
