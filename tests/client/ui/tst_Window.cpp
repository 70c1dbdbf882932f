/*
 * Checks a top-level window on a real display: its style, placement, visibility, closing, dragging
 * and content. Each test builds its own window of the same size, and those that show it wait for
 * exposure first, because showing is completed by the window system after the call returns. Style,
 * dragging and closing are driven by tables whose rows give the starting case and the expected
 * outcome. Two helpers stand in for the outside world: drag plays a pointer's path as mouse
 * events, and PaintCounter tells whether an animation still repaints.
 */
#include "Alert.h"
#include "ImageView.h"
#include "ScreenShots.h"
#include "Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest>
#include <QVBoxLayout>

using platform::Window;

namespace {

const QSize MainWindowSize(522, 319);

// Presses at `from`, moves to `to` and releases, in window coordinates, with
// the events the window system would send to the widget under the pointer.
void drag(QWidget* window, QWidget* under, const QPoint& from, const QPoint& to) {
    // The pointer's path on the screen, fixed before the window starts to move.
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    // The global point comes from the origin saved at the start, while the local one is worked out
    // anew for each event, since the window may have moved in between. With the window at (200,
    // 200), a press at (100, 100) is global (300, 300) and stays so wherever the window goes.
    auto send = [&](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        const QPoint global = origin + at;
        QMouseEvent event(type, under->mapFromGlobal(global), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        // When a widget ignores a mouse event, QApplication offers it to the parent, so a press on
        // a plain label can still reach the window.
        QApplication::sendEvent(under, &event);
    };
    // The last argument is the set of buttons held after the event, which is why the release
    // passes none. Two moves are sent so that the second one arrives when the first may already
    // have shifted the window under the pointer.
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        // False passes the event on, so counting does not keep the widget from painting.
        return false;
    }
    int count = 0;
};

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareScreenTest(); }

    void test_startsBorderlessAndCentred() {
        Window window(MainWindowSize);
        window.center();
        window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QCOMPARE(window.size(), MainWindowSize);
        QCOMPARE(window.styleMask(), int(Window::Borderless));
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        // The available geometry leaves out areas reserved by panels. One pixel of tolerance is
        // needed because QRect::center() rounds: a width of 522 starting at 0 has its centre at
        // 260, not 261.
        const QPoint screenCentre = window.screen()->availableGeometry().center();
        QVERIFY(qAbs(window.frameGeometry().center().x() - screenCentre.x()) <= 1);
        QVERIFY(qAbs(window.frameGeometry().center().y() - screenCentre.y()) <= 1);
        // Not resizable.
        QCOMPARE(window.minimumSize(), MainWindowSize);
        QCOMPARE(window.maximumSize(), MainWindowSize);

        auto* splash = new platform::ImageView;
        splash->setImageName("splash");
        splash->setImageScaling(platform::ImageView::ProportionallyUpOrDown);
        splash->setAnimates(true);
        window.setContentView(splash);
        // The window is already on screen, so the view has to be playing as soon as it is the
        // content, without a further call.
        QVERIFY(splash->isPlaying());
        QCOMPARE(splash->geometry(), window.rect());
        ScreenShots::save(&window, "window-borderless-splash");
    }

    // Each row gives a mask, the window flags it must bring and the flags it must not. A flag in
    // neither column is left open: "titled only" says nothing about the maximize button.
    void test_styleSwitch_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("unwanted");
        QTest::newRow("borderless") << int(Window::Borderless) << int(Qt::FramelessWindowHint)
                                    << int(Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        QTest::newRow("titled, closable, miniaturisable")
            << int(Window::Titled | Window::Closable | Window::Miniaturizable)
            << int(Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
            << int(Qt::FramelessWindowHint | Qt::WindowMaximizeButtonHint);
        QTest::newRow("titled only") << int(Window::Titled) << int(Qt::WindowTitleHint)
                                     << int(Qt::FramelessWindowHint | Qt::WindowCloseButtonHint |
                                            Qt::WindowMinimizeButtonHint);
    }
    void test_styleSwitch() {
        QFETCH(int, mask);
        QFETCH(int, wanted);
        QFETCH(int, unwanted);
        // Starts from a different style, so that setStyleMask really has something to change: the
        // borderless row begins titled, the titled rows begin borderless.
        const int other = mask == Window::Borderless
                              ? int(Window::Titled | Window::Closable | Window::Miniaturizable)
                              : int(Window::Borderless);
        Window window(MainWindowSize, other);
        window.move(100, 120);
        window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));

        // In Qt, changing the flags of a shown window with setWindowFlags hides it. Visibility,
        // exposure, size and position are therefore all checked again after the switch.
        window.setStyleMask(mask);
        QCOMPARE(window.styleMask(), mask);
        const int flags = int(window.windowFlags());
        QCOMPARE(flags & wanted, wanted);
        QCOMPARE(flags & unwanted, 0);
        // A shown window stays shown, with its size and place.
        QVERIFY(window.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QCOMPARE(window.size(), MainWindowSize);
        QCOMPARE(window.pos(), QPoint(100, 120));
    }

    void test_miniaturiseAndBack() {
        Window window(MainWindowSize, Window::Titled | Window::Closable | Window::Miniaturizable);
        window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        window.miniaturize();
        // Read without waiting, so the state has to change within the call and may not depend on a
        // later answer from the window system.
        QVERIFY(window.isMiniaturized());
        window.deminiaturize();
        QVERIFY(!window.isMiniaturized());
        QVERIFY(window.isVisible());
        // From hidden too: the tray's Open brings it back.
        window.orderOut();
        QVERIFY(!window.isVisible());
        window.deminiaturize();
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMiniaturized());
    }

    // The splash animation only runs while it can be seen: not behind a modal
    // alert, not while the window is miniaturised or out of sight.
    void test_animationHeldWhileUnseen() {
        Window window(MainWindowSize, Window::Titled | Window::Closable | Window::Miniaturizable);
        auto* splash = new platform::ImageView;
        splash->setImageName("splash");
        splash->setAnimates(true);
        window.setContentView(splash);
        window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QVERIFY(splash->isPlaying());

        QPointer<platform::Alert> alert = new platform::Alert;
        alert->setMessageText("Connection Error");
        alert->addButton("Retry");
        // Returns while the alert is still up, which is what lets the test look at the animation
        // behind it. The callback is empty because the answer does not matter here.
        alert->beginModal([](int) {});
        QTRY_VERIFY_WITH_TIMEOUT(splash->isPaused(), 30000);
        QVERIFY(!splash->isPlaying());
        // animates() keeps the caller's wish while isPaused() and isPlaying() tell what happens
        // now. Because the wish survives the hold, playing can resume later without another
        // setAnimates call.
        QVERIFY(splash->animates());
        // Held means no frame timer either: after the held frame's own paint,
        // nothing asks for one.
        QTest::qWait(100);
        PaintCounter paints(splash);
        QTest::qWait(300);
        QCOMPARE(paints.count, 0);
        alert->buttons().first()->click();
        QTRY_VERIFY_WITH_TIMEOUT(splash->isPlaying(), 30000);

        window.miniaturize();
        QTRY_VERIFY_WITH_TIMEOUT(splash->isPaused(), 30000);
        window.deminiaturize();
        QTRY_VERIFY_WITH_TIMEOUT(splash->isPlaying(), 30000);

        window.orderOut();
        // Hiding and showing must take effect within the call, so nothing is polled here, unlike
        // for the alert and for miniaturising above.
        QVERIFY(splash->isPaused());
        window.makeKeyAndOrderFront();
        QVERIFY(splash->isPlaying());

        // Turned off, it is neither played nor held.
        splash->setAnimates(false);
        QVERIFY(!splash->isPlaying());
        QVERIFY(!splash->isPaused());
    }

    // With a tray to bring it back, the window can go out of sight.
    void test_orderBackWithATray() {
        // A precondition for what follows. For a desktop without a tray, tst_StatusItem.cpp
        // expects the opposite result, "orderBack: visible=1 minimized=1".
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        Window window(MainWindowSize);
        window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        window.orderBack();
        QVERIFY(!window.isVisible());
    }

    // Only the first two rows move the window. A label has no use for the press, whereas a button
    // keeps it for its own click, so dragging from it must leave the window in place even when it
    // is movable.
    void test_dragTheBackground_data() {
        QTest::addColumn<bool>("movable");
        QTest::addColumn<QString>("pressOn");
        QTest::addColumn<bool>("moves");
        QTest::newRow("movable, on the background") << true << "background" << true;
        QTest::newRow("movable, on a label") << true << "label" << true;
        QTest::newRow("movable, on a button") << true << "button" << false;
        QTest::newRow("not movable") << false << "background" << false;
    }
    void test_dragTheBackground() {
        QFETCH(bool, movable);
        QFETCH(QString, pressOn);
        QFETCH(bool, moves);
        Window window(MainWindowSize);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* label = new QLabel("United States");
        auto* button = new QPushButton("Connect");
        layout->addWidget(label);
        layout->addWidget(button);
        layout->addStretch();
        window.setContentView(content);
        window.setMovableByWindowBackground(movable);
        window.move(200, 200);
        window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));

        // The casts give the branches of the conditional a common type. Any name other than
        // "label" and "button" selects the content widget, which is the background.
        QWidget* under = pressOn == "label"    ? static_cast<QWidget*>(label)
                         : pressOn == "button" ? static_cast<QWidget*>(button)
                                               : content;
        const QPoint from = under->mapTo(&window, under->rect().center());
        drag(&window, under, from, from + QPoint(60, 35));
        // The window has to follow the pointer over the whole path: 200 + 60 and 200 + 35. The two
        // moves must add up to exactly that, with nothing counted twice.
        QCOMPARE(window.pos(), moves ? QPoint(260, 235) : QPoint(200, 200));
    }

    void test_shouldClose_data() {
        QTest::addColumn<int>("hook"); // -1: none, 0: answers NO, 1: answers YES
        QTest::addColumn<bool>("closes");
        QTest::newRow("no hook") << -1 << true;
        QTest::newRow("hook says no") << 0 << false;
        QTest::newRow("hook says yes") << 1 << true;
    }
    void test_shouldClose() {
        QFETCH(int, hook);
        QFETCH(bool, closes);
        Window window(MainWindowSize, Window::Titled | Window::Closable | Window::Miniaturizable);
        int asked = 0;
        // With -1 no hook is installed at all, and closing then has to go through as if it had
        // been allowed.
        if (hook >= 0) {
            window.setShouldClose([&] {
                ++asked;
                return hook == 1;
            });
        }
        window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        window.performClose();
        QCOMPARE(window.isVisible(), !closes);
        // One attempt asks exactly once, whatever the answer. The same number is compared again
        // after orderOut, where a hook called for plain hiding would make it 2.
        QCOMPARE(asked, hook >= 0 ? 1 : 0);
        // Hiding it on purpose asks nobody.
        window.orderOut();
        QCOMPARE(asked, hook >= 0 ? 1 : 0);
    }

    void test_contentIsReplaced() {
        Window window(MainWindowSize);
        QPointer<QWidget> first = new QLabel("splash");
        QPointer<QWidget> second = new QLabel("home");
        window.setContentView(first);
        window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        // The window disposes of the view it replaces, so a caller must not go on using the old
        // one. The deletion may happen after the call returns, hence the wait on the QPointer.
        window.setContentView(second);
        QCOMPARE(window.contentView(), second.data());
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 30000);
        QCOMPARE(second->geometry(), window.rect());
    }

    void test_backgroundColour() {
        Window window(MainWindowSize);
        window.setBackgroundColor(QColor("#123456"));
        QCOMPARE(window.palette().color(QPalette::Window), QColor("#123456"));
        // An invalid colour means none: the window goes back to the application's own palette
        // colour instead of keeping the last one set.
        window.setBackgroundColor(QColor());
        QCOMPARE(window.palette().color(QPalette::Window), qApp->palette().color(QPalette::Window));
    }
};

QTEST_MAIN(TestWindow)
#include "tst_Window.moc"
