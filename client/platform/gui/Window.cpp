/*
 * Turns a style mask into Qt window flags and size limits, and holds one content widget in a
 * layout without margins. The constructor and setStyleMask() share applyStyleMask(), which takes
 * the size from m_contentSize. The sheet host is made on first use and its cover is raised again
 * whenever the content changes. Closing by the user or by performClose() ends in closeEvent(),
 * where the hook can refuse.
 */
#include "Window.h"

#include "SheetHost.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

namespace platform {

Window::Window(const QSize& contentSize, int styleMask, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_styleMask(styleMask)
    , m_contentSize(contentSize) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setAutoFillBackground(true);
    applyStyleMask();
}

Window::~Window() = default;

void Window::setStyleMask(int styleMask) {
    if (styleMask == m_styleMask) {
        return;
    }
    m_styleMask = styleMask;
    // Visibility, minimised state and position are read before the flags change, since
    // setWindowFlags() hides the window and may create its native window anew.
    const bool wasVisible = isVisible();
    const bool wasMinimized = isMinimized();
    const QPoint position = pos();
    applyStyleMask(); // hides a shown window
    move(position);
    if (wasVisible) {
        wasMinimized ? showMinimized() : show();
    }
}

void Window::applyStyleMask() {
    Qt::WindowFlags flags = Qt::Window;
    if (m_styleMask == Borderless) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // This hint switches off the default decorations, so just the ones named below appear.
        // Titled | Closable, which is 3, gives a title bar and a close button, with no minimise or
        // maximise button.
        flags |= Qt::CustomizeWindowHint;
        if (m_styleMask & Titled) {
            flags |= Qt::WindowTitleHint;
        }
        if (m_styleMask & Closable) {
            flags |= Qt::WindowCloseButtonHint;
        }
        if (m_styleMask & Miniaturizable) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
        if (m_styleMask & Resizable) {
            flags |= Qt::WindowMaximizeButtonHint;
        }
    }
    setWindowFlags(flags);
    if (m_styleMask & Resizable) {
        // Lifts the limits that an earlier setFixedSize() left, which would otherwise hold
        // resize() and the user to the old size.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(m_contentSize);
    } else {
        setFixedSize(m_contentSize);
    }
}

void Window::setContentSize(const QSize& size) {
    m_contentSize = size;
    if (m_styleMask & Resizable) {
        resize(size);
    } else {
        setFixedSize(size);
    }
}

void Window::center() {
    QScreen* screen = this->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // The frame is centred, not the content, because move() places the window's outer corner,
    // title bar included.
    QRect frame = frameGeometry();
    frame.moveCenter(available.center());
    move(frame.topLeft());
}

void Window::makeKeyAndOrderFront() {
    if (isMinimized()) {
        // show() alone would leave a minimised window minimised.
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void Window::orderOut() {
    hide();
}

void Window::orderBack() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
    } else {
        showMinimized();
    }
}

void Window::miniaturize() {
    showMinimized();
}

void Window::deminiaturize() {
    makeKeyAndOrderFront();
}

bool Window::isMiniaturized() const {
    return isMinimized();
}

void Window::setShouldClose(std::function<bool()> shouldClose) {
    m_shouldClose = std::move(shouldClose);
}

void Window::performClose() {
    close();
}

void Window::closeEvent(QCloseEvent* event) {
    if (m_shouldClose && !m_shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void Window::setContentView(QWidget* view) {
    if (view == m_content) {
        return;
    }
    if (m_content) {
        layout()->removeWidget(m_content);
        // The old content stays a child until the event loop deletes it, so it is hidden at once.
        // The delay also lets the old content's own slots ask for the replacement.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = view;
    if (view) {
        layout()->addWidget(view);
        view->show();
    }
    if (m_sheetHost) {
        // A newly added child lies on top of its siblings and would cover the presented sheets.
        m_sheetHost->raiseCover();
    }
}

SheetHost* Window::sheetHost() {
    if (!m_sheetHost) {
        m_sheetHost = new SheetHost(this);
    }
    return m_sheetHost;
}

void Window::setBackgroundColor(const QColor& color) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window,
                     color.isValid() ? color : QGuiApplication::palette().color(QPalette::Window));
    setPalette(palette);
}

void Window::mousePressEvent(QMouseEvent* event) {
    if (!m_movableByBackground || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // The window manager moves the window when it can; else we follow the pointer.
    if (windowHandle() && windowHandle()->startSystemMove()) {
        return;
    }
    m_dragging = true;
    // The grip is measured from the window's corner. With the window at (100, 100) and a press at
    // (130, 120) it is (30, 20), so a pointer at (200, 150) later puts the window at (170, 130).
    m_dragOffset = event->globalPos() - pos();
}

void Window::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPos() - m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void Window::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void Window::contextMenuEvent(QContextMenuEvent* event) {
    if (m_fallbackMenu && !QSystemTrayIcon::isSystemTrayAvailable()) {
        m_fallbackMenu->popup(event->globalPos());
        event->accept();
        return;
    }
    QWidget::contextMenuEvent(event);
}

} // namespace platform
