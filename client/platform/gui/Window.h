#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include <QMenu>

namespace platform {

class SheetHost;

// A top-level window as the client's screens expect one: it starts with a
// fixed content size and a style mask (borderless, or titled with a close and
// a minimise button), centres itself, miniaturises and comes back, can be
// moved by dragging its background, and asks a hook before the user closes it.
// The content is one widget that the window owns; sheets are shown over it.
class Window : public QWidget {
    Q_OBJECT

public:
    enum StyleMaskBit {
        Borderless = 0,
        Titled = 1 << 0,
        Closable = 1 << 1,
        Miniaturizable = 1 << 2,
        Resizable = 1 << 3,
    };

    explicit Window(const QSize& contentSize, int styleMask = Borderless,
                    QWidget* parent = nullptr);
    ~Window() override;

    int styleMask() const { return m_styleMask; }
    // Changes the frame; a shown window stays shown where it was.
    void setStyleMask(int styleMask);
    void setTitle(const QString& title) { setWindowTitle(title); }
    QSize contentSize() const { return m_contentSize; }
    void setContentSize(const QSize& size);

    // Centres the window on the available area of its screen.
    void center();
    // Shows the window, raises it and gives it the keyboard.
    void makeKeyAndOrderFront();
    // Hides the window.
    void orderOut();
    // Keeps the window out of the way but reachable: hidden while a system
    // tray can bring it back, else shown minimised, so the taskbar holds it.
    void orderBack();
    void miniaturize();
    // Shows a minimised (or hidden) window again, in front.
    void deminiaturize();
    bool isMiniaturized() const;

    void setMovableByWindowBackground(bool movable) { m_movableByBackground = movable; }
    bool isMovableByWindowBackground() const { return m_movableByBackground; }

    // Asked when the user closes the window (the close button, performClose());
    // false keeps the window open. Without a hook the window closes.
    void setShouldClose(std::function<bool()> shouldClose);
    // As a click on the close button.
    void performClose();

    // The window's content: the window owns it, a replaced content is deleted.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return m_content; }
    // The sheets of this window, shown over the content.
    SheetHost* sheetHost();

    // The background behind the content; an invalid colour goes back to the palette's.
    void setBackgroundColor(const QColor& color);

    // Offered on a right click in the background while no system tray is
    // there to show it (the status item's menu). Not owned.
    void setFallbackMenu(QMenu* menu) { m_fallbackMenu = menu; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void applyStyleMask();

    int m_styleMask = Borderless;
    QSize m_contentSize;
    bool m_movableByBackground = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
    std::function<bool()> m_shouldClose;
    QPointer<QWidget> m_content;
    SheetHost* m_sheetHost = nullptr;
    QPointer<QMenu> m_fallbackMenu;
};

} // namespace platform
