/*
 * Runs viewDidLoad() once, whichever comes first of several triggers: a new parent inside a client
 * window, the first show, a direct call or the turn queued by the constructor.
 */
#include "ViewController.h"

#include "MainQueue.h"
#include "Window.h"

#include <QEvent>
#include <QPointer>

ViewController::ViewController(QWidget* parent)
    : QWidget(parent) {
    // The load is queued because a virtual call from this constructor would not reach the
    // subclass. The guarded pointer covers a view deleted before that turn.
    QPointer<ViewController> self(this);
    platform::MainQueue::async([self] {
        if (self && self->hostWindow()) {
            self->loadViewIfNeeded();
        }
    });
}

void ViewController::loadViewIfNeeded() {
    if (m_viewLoaded) {
        return;
    }
    // Set before the call, so an event raised inside viewDidLoad() cannot start it again.
    m_viewLoaded = true;
    viewDidLoad();
}

platform::Window* ViewController::hostWindow() const {
    return qobject_cast<platform::Window*>(window());
}

bool ViewController::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        if (hostWindow()) {
            loadViewIfNeeded();
        }
        break;
    case QEvent::Show:
        loadViewIfNeeded();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}
