/*
 * Answers the window's close request and logs its activation. The constructor hands
 * windowShouldClose to the base class as a callback; with appExitOnClose set it terminates the
 * application and allows the close, otherwise it miniaturizes the window and refuses.
 */
#include "MainWindowView.h"

#include "Application.h"
#include "AppStorageManager.h"
#include "Log.h"

#include <QEvent>

const QSize MainWindowView::ContentSize(522, 319);

MainWindowView::MainWindowView(const QSize& contentSize, int styleMask, QWidget* parent)
    : platform::Window(contentSize, styleMask, parent) {
    setShouldClose([this] { return windowShouldClose(); });
}

bool MainWindowView::windowShouldClose() {
    platform::Log::plain(QStringLiteral("|MainWindow| windowShouldClose"));
    if (AppStorageManager::sharedManager()->appExitOnClose()) {
        Application::terminate();
        return true;
    }
    miniaturize();
    return false;
}

bool MainWindowView::event(QEvent* event) {
    // The window takes the keyboard whenever it becomes active, borderless or not.
    if (event->type() == QEvent::WindowActivate) {
        platform::Log::plain(QStringLiteral("I accepted being a first responder! Yea!"));
    }
    // Passed on whatever the type, since this override only logs and consumes nothing.
    return platform::Window::event(event);
}
