/*
 * Turns the mouse and key events of one widget into an action by filtering them before the widget
 * sees them. A left press arms m_pressed; the release disarms it and runs the action if the
 * pointer is still inside. Events used for a click are swallowed by returning true, the others go
 * on to the widget.
 */
#include "ClickRecognizer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

ClickRecognizer::ClickRecognizer(QWidget* view, std::function<void()> action)
    : QObject(view)
    , m_view(view)
    , m_action(std::move(action)) {
    view->installEventFilter(this);
}

ClickRecognizer::~ClickRecognizer() {
    if (m_view) {
        m_view->removeEventFilter(this);
    }
}

QList<ClickRecognizer*> ClickRecognizer::attachedTo(const QWidget* view) {
    return view ? view->findChildren<ClickRecognizer*>(QString(), Qt::FindDirectChildrenOnly)
                : QList<ClickRecognizer*>();
}

bool ClickRecognizer::eventFilter(QObject* watched, QEvent* event) {
    // A null m_view differs from the watched object, so isEnabled() is not reached without a view.
    if (watched != m_view || !m_view->isEnabled()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        m_pressed = true;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !m_pressed) {
            return false;
        }
        // Disarmed before the action runs, so an action that opens its own event loop finds no
        // press pending.
        m_pressed = false;
        // A press dragged off the view before release is no click.
        if (m_view->rect().contains(mouse->pos()) && m_action) {
            m_action();
        }
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) {
            return false;
        }
        if (m_action) {
            m_action();
        }
        return true;
    }
    default:
        return false;
    }
}
