/*
 * Checks a tray item from the inside, through the Qt objects it exposes, and from the outside, by
 * measuring the tray's panel with xwininfo. A wider panel is the evidence that an icon has docked,
 * and an unchanged width that no second one was left behind. The menu tests use a menu whose
 * actions log their titles. The last test starts a separate X server, runs a helper program on it
 * and judges the text it prints. The tests therefore need X11, a running tray whose window is
 * named "panel", and the xwininfo and Xvfb tools.
 */
#include "Image.h"
#include "ScreenShots.h"
#include "StatusItem.h"

#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>

using platform::Image;
using platform::StatusItem;

namespace {

// The status menu as the application builds it.
QMenu* statusMenu(QStringList* triggered) {
    // The tests address the actions by position: 0 is a separator, 1 Open, 2 Settings, 3 a
    // separator and 4 the quit entry. The actions keep only a pointer to the list, so it has to be
    // alive whenever one of them is triggered.
    auto* menu = new QMenu;
    menu->addSeparator();
    for (const char* title : {"Open", "Settings"}) {
        menu->addAction(title, [triggered, title] { triggered->append(title); });
    }
    menu->addSeparator();
    menu->addAction("Quit_software_name", [triggered] { triggered->append("Quit_software_name"); });
    return menu;
}

// The width of the tray owner's panel, which grows with every icon it holds.
int trayPanelWidth() {
    // Takes the number after "Width: " in the tool's output, so "Width: 48" gives 48. The result
    // is -1 when the tool does not run to its end within ten seconds or prints no such line.
    QProcess info;
    info.start("xwininfo", {"-name", "panel"});
    if (!info.waitForFinished(10000)) {
        return -1;
    }
    const QRegularExpression width(QStringLiteral("Width: (\\d+)"));
    const auto match = width.match(QString::fromUtf8(info.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

class TestStatusItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareScreenTest(); }

    // Declared ahead of the other tests and so run before them: a missing tray shows up under its
    // own name before it causes timeouts further down.
    void test_trayIsThere() { QVERIFY(StatusItem::isSystemTrayAvailable()); }

    void test_itemSitsInTheTray() {
        // Has to be measured before the item is shown, since docking is recognised by growth
        // beyond this width.
        const int emptyWidth = trayPanelWidth();
        StatusItem item;
        item.setTitle("VPN by Calvenor");
        item.setImage(Image::named("AppIcon"));
        QStringList triggered;
        item.setMenu(statusMenu(&triggered));
        item.show();
        QVERIFY(item.isVisible());
        QCOMPARE(item.trayIcon()->toolTip(), QStringLiteral("VPN by Calvenor"));
        QVERIFY(!item.trayIcon()->icon().isNull());
        // Docked: the tray owner's panel made room, and the icon sits in it at the top right.
        QTRY_VERIFY_WITH_TIMEOUT(trayPanelWidth() > emptyWidth, 30000);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QTRY_VERIFY_WITH_TIMEOUT(item.trayIcon()->geometry().center().x() > screen.center().x(),
                                 30000);
        QVERIFY(item.trayIcon()->geometry().top() < 48);
        // QRect::right() is the last column inside the rectangle, so 201 columns starting at right
        // - 200 end exactly at the screen's edge. On a screen 1024 wide, right is 1023 and the
        // picture covers columns 823 to 1023.
        ScreenShots::saveScreen("tray", QRect(screen.right() - 200, 0, 201, 40));
    }

    void test_menuPlumbing() {
        StatusItem item;
        QStringList triggered;
        QMenu* menu = statusMenu(&triggered);
        QAction* settings = menu->actions().at(2);
        // Hidden at first, so that its later visibility proves the hook ran and that its change
        // took effect in the open menu.
        settings->setVisible(false);
        int updates = 0;
        item.setMenu(menu);
        item.setMenuWillOpen([&](QMenu* opened) {
            // A failing comparison returns from this lambda only; the test goes on, but `updates`
            // is not raised and the count checked below is off as well.
            QCOMPARE(opened, menu);
            ++updates;
            settings->setVisible(true); // Settings is always offered
        });
        QCOMPARE(item.menu(), menu);
        QCOMPARE(item.trayIcon()->contextMenu(), menu);

        QStringList titles;
        // actions() includes hidden entries, so Settings is listed although it is still invisible
        // at this point.
        for (QAction* action : menu->actions()) {
            titles << (action->isSeparator() ? "-" : action->text());
        }
        QCOMPARE(titles, (QStringList{"-", "Open", "Settings", "-", "Quit_software_name"}));

        item.popUpMenu(QPoint(600, 400));
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 30000);
        QCOMPARE(updates, 1);
        QVERIFY(settings->isVisible());
        ScreenShots::save(menu, "status-menu");
        // trigger() runs the action without a click in the menu, which therefore stays open. It
        // has to be hidden before a second opening can be observed.
        menu->actions().at(1)->trigger();
        menu->hide();
        // A click on the icon opens the menu too, updated again.
        Q_EMIT item.trayIcon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 30000);
        QCOMPARE(updates, 2);
        menu->actions().at(4)->trigger();
        menu->hide();
        QCOMPARE(triggered, (QStringList{"Open", "Quit_software_name"}));
    }

    // Rebuilding the item (as a restart of the window does) leaves one icon.
    void test_rebuildLeavesOneIcon() {
        auto* first = new StatusItem;
        first->setImage(Image::named("AppIcon"));
        first->show();
        QTRY_VERIFY_WITH_TIMEOUT(!first->trayIcon()->geometry().isEmpty(), 30000);
        // Valid as a reference only once the icon has a geometry, that is, after it has docked.
        const int oneIcon = trayPanelWidth();
        const int iconWidth = first->trayIcon()->geometry().width();
        for (int i = 0; i < 2; ++i) {
            // The old item goes before the new one is made, so two never exist together. An icon
            // that stayed behind would widen the panel in each of the two rounds.
            delete first;
            first = new StatusItem;
            first->setImage(Image::named("AppIcon"));
            first->show();
            QTRY_VERIFY_WITH_TIMEOUT(!first->trayIcon()->geometry().isEmpty(), 30000);
        }
        // The panel's own edge varies by a pixel; a second icon would add a whole one.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(trayPanelWidth() - oneIcon) < iconWidth / 2, 30000);
        QPointer<QMenu> menu = new QMenu;
        first->setMenu(menu);
        delete first;
        QVERIFY(menu.isNull()); // the item owned its menu
    }

    // On a desktop without a tray the window stays reachable.
    void test_withoutATray() {
        QProcess xvfb;
        xvfb.setProgram("Xvfb");
        // Xvfb picks a free display number and writes it to descriptor 1, its standard output,
        // once it is ready. A line "99" becomes the display ":99". Waiting for a whole line avoids
        // reading a partly written number.
        xvfb.setArguments({"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        xvfb.start();
        QVERIFY(xvfb.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 20000);
        const QString display = ":" + QString::fromUtf8(xvfb.readLine()).trimmed();

        // A separate process is needed because this one is already connected to the display that
        // has a tray.
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        probe.setProcessEnvironment(environment);
        probe.start(NO_TRAY_PROBE, QStringList());
        const bool finished = probe.waitForFinished(60000);
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        // The server is stopped before the checks, because a failing QVERIFY2 leaves the function
        // at once.
        xvfb.terminate();
        xvfb.waitForFinished(10000);
        QVERIFY2(finished, qPrintable(output));
        QVERIFY2(output.contains("orderBack: visible=1 minimized=1"), qPrintable(output));
        QVERIFY2(output.contains("tray=0 visible=1 minimized=1 menu=1"), qPrintable(output));
    }
};

QTEST_MAIN(TestStatusItem)
#include "tst_StatusItem.moc"
