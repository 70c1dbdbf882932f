#pragma once

#include "Window.h"

// The application's one main window. Closing it ends the application when the
// setting "EXIT_ON_CLOSE" says so; otherwise it only miniaturises and the
// application keeps running.
class MainWindowView : public platform::Window {
    Q_OBJECT

public:
    static const QSize ContentSize; // 522 x 319

    explicit MainWindowView(const QSize& contentSize = ContentSize, int styleMask = Borderless,
                            QWidget* parent = nullptr);

    // Asked when the window is to close; whether it may.
    bool windowShouldClose();

protected:
    bool event(QEvent* event) override;
};
