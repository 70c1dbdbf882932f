/*
 * Drives the sheet host of a real, exposed window and checks the placement, input blocking,
 * stacking and lifetime of the sheets it shows. Each test builds its own window, waits until it is
 * exposed, presents sheets and then reads back the host's state, its cover widget and its signals.
 * Home supplies a window whose counters reveal input that got past a sheet, while clickAt sends
 * clicks through the native window so that Qt's own hit testing picks the receiver. Animation is
 * off except in the last test, so the others can compare most results right after a call.
 */
#include "ScreenShots.h"
#include "SheetHost.h"
#include "Window.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QtTest>
#include <QVBoxLayout>

using platform::SheetHost;
using platform::Window;

namespace {

// The home screen stand-in: a field and a button that count what reaches them.
struct Home {
    Window window{QSize(522, 319), Window::Titled | Window::Closable | Window::Miniaturizable};
    // Neither pointer is deleted here: the layout in the constructor makes both widgets children
    // of the content widget, which destroys them.
    QLineEdit* field = new QLineEdit;
    QPushButton* button = new QPushButton("Connect");
    int clicks = 0;
    int shortcuts = 0;

    Home() {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(field);
        layout->addWidget(button);
        layout->addStretch();
        window.setContentView(content);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        // A QShortcut reacts by default while the focus is anywhere in its window. That makes it a
        // probe of its own: blocking clicks and typing does not by itself silence it.
        auto* shortcut = new QShortcut(QKeySequence("Ctrl+K"), content);
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcuts; });
        // With no duration, geometry and visibility are final when present or dismiss returns, so
        // the tests need no waits for them.
        window.sheetHost()->setAnimationDuration(0);
    }
};

// Returns a sheet of 320 by 180 without a parent, to be handed to a host, which deletes it on
// dismissal. The line edit stored in `field` belongs to the sheet, so that pointer is good only as
// long as the sheet lives.
QWidget* makeSheet(const QString& text, QLineEdit** field = nullptr) {
    auto* sheet = new QWidget;
    sheet->resize(320, 180);
    auto* layout = new QVBoxLayout(sheet);
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    auto* edit = new QLineEdit;
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(new QPushButton("OK"));
    if (field) {
        *field = edit;
    }
    return sheet;
}

// A click as the window system delivers it: to whatever lies at that point.
void clickAt(QWidget* window, QWidget* target) {
    // The click goes to the QWindow, not to `target`: sent to the widget itself, it would skip hit
    // testing and a cover lying above would go unnoticed. windowHandle() is null until the native
    // window exists, so the window has to be shown first.
    const QPoint at = target->mapTo(window, target->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

class TestSheetHost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareScreenTest(); }

    void test_sheetRestsAtTheTopCentre() {
        Home home;
        home.window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&home.window, 30000));
        SheetHost* host = home.window.sheetHost();
        // The spy has to exist before the call, because with a zero duration the signal has
        // already been emitted when present returns.
        QSignalSpy presented(host, &SheetHost::presented);
        QWidget* sheet = makeSheet("About");
        host->present(sheet);
        QCOMPARE(presented.count(), 1);
        QCOMPARE(host->topSheet(), sheet);
        QVERIFY(sheet->isVisible());
        // Centred across and flush with the top edge: (522 - 320) / 2 puts the left side at 101.
        QCOMPARE(sheet->geometry(), QRect((522 - 320) / 2, 0, 320, 180));
        QCOMPARE(host->cover()->geometry(), home.window.rect());
        QVERIFY(host->cover()->isVisible());
        // A sheet never outgrows its window.
        QWidget* big = new QWidget;
        big->resize(900, 700);
        host->present(big);
        QCOMPARE(big->size(), QSize(522, 319));
        // Taking the large sheet away leaves the first one presented, so the picture shows a 320
        // by 180 sheet over the window.
        host->dismiss(big);
        ScreenShots::save(&home.window, "sheet-over-window");
    }

    void test_contentIsModal() {
        Home home;
        home.window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&home.window, 30000));
        SheetHost* host = home.window.sheetHost();

        // A baseline without a sheet: click, typing and shortcut each arrive once. Without it, the
        // unchanged counts further down could also come from probes that never worked.
        clickAt(&home.window, home.button);
        QTest::keyClicks(home.field, "a");
        QTest::keyClick(home.field, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(home.clicks, 1);
        QCOMPARE(home.field->text(), QStringLiteral("a"));
        QCOMPARE(home.shortcuts, 1);

        QLineEdit* sheetField = nullptr;
        QWidget* sheet = makeSheet("Update", &sheetField);
        host->present(sheet);
        clickAt(&home.window, home.button);
        // These keys go straight to the field without hit testing, so lying under the cover is not
        // enough; the field itself has to stay unchanged.
        QTest::keyClicks(home.field, "b");
        QTest::keyClick(sheetField, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(home.clicks, 1);
        QCOMPARE(home.field->text(), QStringLiteral("a"));
        QCOMPARE(home.shortcuts, 1);
        // The sheet itself takes input.
        QTest::keyClicks(sheetField, "yes");
        QCOMPARE(sheetField->text(), QStringLiteral("yes"));

        host->dismiss(sheet);
        QVERIFY(!host->isPresenting());
        QVERIFY(!host->cover()->isVisible());
        // All three routes must be open again after the last sheet is gone. The text becomes "ac":
        // the "b" typed during the sheet was dropped, not held back for later.
        clickAt(&home.window, home.button);
        QTest::keyClicks(home.field, "c");
        QTest::keyClick(home.field, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(home.clicks, 2);
        QCOMPARE(home.field->text(), QStringLiteral("ac"));
        QCOMPARE(home.shortcuts, 2);
    }

    void test_escapeAsksTheOwner() {
        Home home;
        home.window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&home.window, 30000));
        SheetHost* host = home.window.sheetHost();
        QLineEdit* sheetField = nullptr;
        QWidget* sheet = makeSheet("About", &sheetField);
        host->present(sheet);
        QSignalSpy requested(host, &SheetHost::dismissRequested);
        // Escape is sent to a child of the sheet, where the focus would normally be, so the
        // request has to arise from there too.
        QTest::keyClick(sheetField, Qt::Key_Escape);
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.first().first().value<QWidget*>(), sheet);
        QCOMPARE(host->topSheet(), sheet); // the owner decides
    }

    void test_sheetsStack() {
        Home home;
        home.window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&home.window, 30000));
        SheetHost* host = home.window.sheetHost();
        // A QPointer becomes null when its widget is destroyed, which lets the test watch the
        // deletions below without touching freed memory.
        QPointer<QWidget> about = makeSheet("About");
        QPointer<QWidget> update = makeSheet("Update");
        host->present(about);
        host->present(update);
        host->present(update); // once only
        // The list runs from the bottom sheet to the top one, in the order of presentation.
        QCOMPARE(host->sheets(), (QList<QWidget*>{about, update}));
        QCOMPARE(host->topSheet(), update.data());

        QSignalSpy dismissed(host, &SheetHost::dismissed);
        host->dismiss(about); // not the top one
        QCOMPARE(host->sheets(), QList<QWidget*>{update});
        host->dismiss(about); // not presented any more: nothing
        QCOMPARE(dismissed.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(about.isNull(), 30000); // the host deletes what it dismisses

        delete update.data(); // deleted by its owner while shown
        // Nobody called dismiss here, so the host has to notice the destruction itself. A cover
        // left behind would keep the window blocked with no sheet to close.
        QVERIFY(!host->isPresenting());
        QVERIFY(!host->cover()->isVisible());
    }

    void test_followsTheWindowsSize() {
        // Built directly because the mask used by Home has no Resizable.
        Window window(QSize(522, 319), Window::Resizable | Window::Titled);
        window.sheetHost()->setAnimationDuration(0);
        window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QWidget* sheet = makeSheet("Settings");
        window.sheetHost()->present(sheet);
        window.resize(700, 400);
        QTRY_COMPARE_WITH_TIMEOUT(window.sheetHost()->cover()->size(), QSize(700, 400), 30000);
        // Recentred for the new width: (700 - 320) / 2 = 190. The sheet keeps its own size.
        QCOMPARE(sheet->geometry(), QRect((700 - 320) / 2, 0, 320, 180));
    }

    void test_slidesIntoPlace() {
        Home home;
        home.window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&home.window, 30000));
        SheetHost* host = home.window.sheetHost();
        // Replaces the zero set by Home. From here on position, deletion and the hiding of the
        // cover may come after the calls return, so each of them is polled.
        host->setAnimationDuration(150);
        QPointer<QWidget> sheet = makeSheet("About");
        host->present(sheet);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->pos(), host->restingGeometry(sheet).topLeft(), 30000);
        host->dismiss(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet.isNull(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!host->cover()->isVisible(), 30000);
    }
};

// The moc output is included below because a class with Q_OBJECT is defined in this source file
// rather than in a header.
QTEST_MAIN(TestSheetHost)
#include "tst_SheetHost.moc"
