#pragma once

class QWidget;
namespace platform {
class Window;
}

// The main window's first content, made each time the window is built (at
// launch and on every "APP_RESTART"). The window takes ownership.
QWidget* createSplashContent(platform::Window* window);
