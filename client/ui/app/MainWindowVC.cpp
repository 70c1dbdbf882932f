#include "MainWindowVC.h"

#include "Log.h"
#include "MainWindowView.h"

MainWindowVC::MainWindowVC(MainWindowView* window)
    : QObject(window) {}

MainWindowView* MainWindowVC::window() const {
    return static_cast<MainWindowView*>(parent());
}

void MainWindowVC::setContentViewController(QWidget* content) {
    window()->setContentView(content);
}

void MainWindowVC::windowDidLoad() {
    platform::Log::plain(QStringLiteral("|MainWindowVC| windowDidLoad"));
    MainWindowView* window = this->window();
    // The content paints the whole window; no desktop here needs a see-through frame.
    window->setMovableByWindowBackground(true);
    window->center();
}
