#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

namespace platform {

// Sheets inside a window. A presented sheet slides down from the top edge of
// the host, centred across it, over a dimmed cover that takes every click,
// key and shortcut meant for the host's content: the sheet is modal to the
// window while the rest of the application stays usable. Sheets stack, the
// newest on top. The host never closes a sheet by itself: Escape in a sheet
// emits dismissRequested() and the owner decides; dismiss() takes it away and
// deletes it (the host owns a sheet from present() on).
class SheetHost : public QObject {
    Q_OBJECT

public:
    explicit SheetHost(QWidget* host);
    ~SheetHost() override;

    QWidget* host() const { return m_host; }
    // A sheet keeps the size it was given, else takes its size hint; it is
    // never larger than the host. Its background is filled with the palette's
    // window colour unless it paints its own (Qt::WA_TranslucentBackground set,
    // for rounded corners).
    void present(QWidget* sheet);
    // Nothing happens for a sheet that is not presented here.
    void dismiss(QWidget* sheet);
    void dismissAll();
    QList<QWidget*> sheets() const;
    QWidget* topSheet() const;
    bool isPresenting() const { return !sheets().isEmpty(); }

    // Slide time in milliseconds; 0 shows and removes sheets at once.
    int animationDuration() const { return m_duration; }
    void setAnimationDuration(int milliseconds) { m_duration = milliseconds; }
    // Where a presented sheet rests.
    QRect restingGeometry(QWidget* sheet) const;

    QWidget* cover() const { return m_cover; }
    // Keeps the cover above content added to the host later.
    void raiseCover();

Q_SIGNALS:
    void presented(QWidget* sheet);
    void dismissed(QWidget* sheet);
    void dismissRequested(QWidget* sheet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isBlocked(QObject* receiver) const;
    // The widget a shortcut event acts for.
    QObject* shortcutOwner(QObject* receiver) const;
    void layoutSheets();
    void updateCover();
    void focusTopSheet();
    void forget(QObject* sheet);

    QPointer<QWidget> m_host;
    QWidget* m_cover = nullptr;
    QList<QPointer<QWidget>> m_sheets;
    int m_duration = 180;
    bool m_filtering = false;
};

} // namespace platform
