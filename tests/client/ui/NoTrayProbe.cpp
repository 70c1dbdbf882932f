// Runs on a display without a tray and prints what the window does there:
// "tray=0 visible=1 minimized=1 menu=1" when it stays reachable.
#include "Appearance.h"
#include "Bundle.h"
#include "StatusItem.h"
#include "Window.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::Bundle::setMainBundlePath(QStringLiteral(VPN_BUNDLE_DIR));
    platform::Appearance::apply(&app);

    platform::StatusItem item;
    // One menu serves both the tray item and the window, so the window can offer the same actions
    // where no tray exists.
    auto* menu = new QMenu;
    menu->addAction(QStringLiteral("Open"));
    menu->addAction(QStringLiteral("Quit_software_name"));
    item.setMenu(menu);
    item.setImage(platform::Image::named(QStringLiteral("AppIcon")));
    item.show();

    platform::Window window(QSize(522, 319));
    window.setFallbackMenu(menu);
    window.makeKeyAndOrderFront();
    window.orderBack();

    // The zero timer fires once app.exec() runs, after the orderBack line below is printed. The
    // captured locals belong to main and stay alive until exec() returns.
    QTimer::singleShot(0, [&] {
        window.showNormal();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                window.mapToGlobal(QPoint(20, 20)));
        // sendEvent returns after the window has handled the event, so the menu's state can be
        // read on the next line.
        QApplication::sendEvent(&window, &event);
        // Kept in a variable because the menu is hidden again before the result is printed.
        const bool menuShown = menu->isVisible();
        menu->hide();
        window.miniaturize();
        std::printf("tray=%d visible=%d minimized=%d menu=%d\n",
                    int(platform::StatusItem::isSystemTrayAvailable()), int(window.isVisible()),
                    int(window.isMiniaturized()), int(menuShown));
        std::fflush(stdout);
        app.quit();
    });
    // What orderBack() did, before the probe above changes it.
    std::printf("orderBack: visible=%d minimized=%d\n", int(window.isVisible()),
                int(window.isMiniaturized()));
    return app.exec();
}
