#pragma once

#include <QWidget>

namespace platform {
class Window;
}

// A screen that is its own view: viewDidLoad() runs once, when the view first
// goes into a window (as a window's content or a container's child) or is
// first shown, or when its owner calls loadViewIfNeeded(); by then the screen
// can reach its window.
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
