#pragma once

#include <QWidget>

namespace platform {
class Window;
}

// A screen that is its own view: viewDidLoad() runs once, when the view first
// goes into a window (as a window's content or a container's child), is first
// shown, or its owner calls loadViewIfNeeded(), and at the latest on the main
// queue's next turn after it was made inside a window, shown or not (a window
// kept hidden at a login start still runs its screen). By then the screen can
// reach its window.
class ViewController : public QWidget {
    Q_OBJECT
public:
    explicit ViewController(QWidget* parent = nullptr);

    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_viewLoaded; }

    // The client's window that holds this view, if any.
    platform::Window* hostWindow() const;

protected:
    virtual void viewDidLoad() {}
    bool event(QEvent* event) override;

private:
    bool m_viewLoaded = false;
};
