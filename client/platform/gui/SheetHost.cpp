/*
 * Keeps a stack of guarded pointers to the presented widgets, newest last, and derives the cover,
 * the keyboard focus and an application-wide event filter from it. present() and dismiss() change
 * the list first and then call updateCover() and focusTopSheet(), because both read it. While the
 * list holds a sheet, eventFilter() holds back keys and shortcuts aimed at the host outside the
 * top sheet. The cover is the parent of the sheets, so showing, raising or hiding it carries them
 * along.
 */
#include "SheetHost.h"

#include "NamedColor.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QTimer>

namespace platform {

namespace {

// The dimmed cover between the content and the sheets: it swallows the mouse.
class SheetCover : public QWidget {
public:
    explicit SheetCover(QWidget* parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QColor dim = NamedColor::named(QStringLiteral("SheetCover"));
        if (!dim.isValid()) {
            dim = QColor(0, 0, 0, 110);
        }
        QPainter(this).fillRect(rect(), dim);
    }
    // An event left unaccepted would travel on to the parent widget, which is the host. The sheets
    // are children of the cover, so a mouse event that a sheet ignores ends here too.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }
};

// isAncestorOf() is false for the widget itself, hence the equality test, and false across window
// borders, so a dialog opened from the host does not count as inside it.
bool isInside(const QWidget* widget, const QWidget* ancestor) {
    return widget && ancestor && (widget == ancestor || ancestor->isAncestorOf(widget));
}

} // namespace

SheetHost::SheetHost(QWidget* host)
    : QObject(host)
    , m_host(host)
    , m_cover(new SheetCover(host)) {
    host->installEventFilter(this);
}

SheetHost::~SheetHost() {
    if (m_filtering) {
        qApp->removeEventFilter(this);
    }
}

QList<QWidget*> SheetHost::sheets() const {
    QList<QWidget*> list;
    for (const QPointer<QWidget>& sheet : m_sheets) {
        if (sheet) {
            list << sheet.data();
        }
    }
    return list;
}

QWidget* SheetHost::topSheet() const {
    const QList<QWidget*> list = sheets();
    return list.isEmpty() ? nullptr : list.last();
}

// The size is bounded first and then raised to at least 1 by 1, so an empty size hint still gives
// a valid rectangle. In a host of 800 by 600 a sheet of 400 by 700 becomes 400 by 600 at x 200, y
// 0.
QRect SheetHost::restingGeometry(QWidget* sheet) const {
    if (!m_host || !sheet) {
        return QRect();
    }
    QSize size = sheet->testAttribute(Qt::WA_Resized) ? sheet->size() : sheet->sizeHint();
    size = size.boundedTo(m_host->size()).expandedTo(QSize(1, 1));
    const int x = (m_host->width() - size.width()) / 2;
    return QRect(QPoint(x, 0), size);
}

void SheetHost::present(QWidget* sheet) {
    if (!sheet || !m_host || sheets().contains(sheet)) {
        return;
    }
    // Taken before setGeometry(), which marks the sheet as resized, so that its size hint would no
    // longer count.
    const QRect rest = restingGeometry(sheet);
    sheet->setParent(m_cover);
    sheet->setGeometry(rest);
    if (!sheet->testAttribute(Qt::WA_TranslucentBackground)) {
        sheet->setAutoFillBackground(true);
    }
    if (!sheet->graphicsEffect()) {
        auto* shadow = new QGraphicsDropShadowEffect(sheet);
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 6);
        shadow->setColor(QColor(0, 0, 0, 140));
        sheet->setGraphicsEffect(shadow);
    }
    m_sheets << sheet;
    // A sheet deleted by someone else leaves the list this way, so the cover does not stay up for
    // it.
    connect(sheet, &QObject::destroyed, this, &SheetHost::forget);
    updateCover();
    sheet->show();
    sheet->raise();
    if (m_duration > 0) {
        auto* slide = new QPropertyAnimation(sheet, "pos", sheet);
        slide->setDuration(m_duration);
        slide->setStartValue(QPoint(rest.x(), -rest.height()));
        slide->setEndValue(rest.topLeft());
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
    focusTopSheet();
    Q_EMIT presented(sheet);
}

void SheetHost::dismiss(QWidget* sheet) {
    if (!sheet || !sheets().contains(sheet)) {
        return;
    }
    m_sheets.removeAll(QPointer<QWidget>(sheet));
    sheet->disconnect(this);
    auto finish = [sheet] {
        sheet->hide();
        sheet->deleteLater();
    };
    if (m_duration > 0 && sheet->isVisible()) {
        // The sheet slides up and goes; the cover is gone already.
        auto* slide = new QPropertyAnimation(sheet, "pos", sheet);
        slide->setDuration(m_duration);
        slide->setStartValue(sheet->pos());
        slide->setEndValue(QPoint(sheet->x(), -sheet->height()));
        slide->setEasingCurve(QEasingCurve::InCubic);
        connect(slide, &QAbstractAnimation::finished, sheet, finish);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        finish();
    }
    updateCover();
    focusTopSheet();
    // Receivers still get a live widget, since deleteLater() waits for the event loop, but they
    // must not keep the pointer.
    Q_EMIT dismissed(sheet);
}

void SheetHost::dismissAll() {
    // sheets() returns a copy, so dismiss() can shorten m_sheets during the loop.
    for (QWidget* sheet : sheets()) {
        dismiss(sheet);
    }
}

void SheetHost::forget(QObject* sheet) {
    // A widget tells its end before its guards are cleared.
    for (int i = m_sheets.size() - 1; i >= 0; --i) {
        if (m_sheets[i].isNull() || m_sheets[i].data() == sheet) {
            m_sheets.removeAt(i);
        }
    }
    updateCover();
}

void SheetHost::raiseCover() {
    if (m_cover->isVisible()) {
        m_cover->raise();
    }
}

void SheetHost::updateCover() {
    if (!m_host) {
        return;
    }
    // A dismissed sheet still sliding away stays a child of the cover, so the
    // cover goes only when nothing is presented and nothing slides.
    const bool presenting = isPresenting();
    if (presenting) {
        m_cover->setGeometry(m_host->rect());
        m_cover->show();
        m_cover->raise();
        m_cover->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    } else {
        // Mouse events now pass through the cover and its children, so the content can be used
        // while the last sheet slides away.
        m_cover->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        if (m_duration <= 0) {
            m_cover->hide();
        } else {
            QPointer<QWidget> cover = m_cover;
            QPointer<SheetHost> self = this;
            // A sheet presented before the time is up, say 100 ms into 180, keeps the cover,
            // because the list is asked again when the timer fires.
            QTimer::singleShot(m_duration, m_cover, [cover, self] {
                if (cover && self && !self->isPresenting()) {
                    cover->hide();
                }
            });
        }
    }
    if (presenting != m_filtering) {
        m_filtering = presenting;
        presenting ? qApp->installEventFilter(this) : qApp->removeEventFilter(this);
    }
}

void SheetHost::layoutSheets() {
    if (!m_host) {
        return;
    }
    m_cover->setGeometry(m_host->rect());
    for (QWidget* sheet : sheets()) {
        sheet->setGeometry(restingGeometry(sheet));
    }
}

void SheetHost::focusTopSheet() {
    QWidget* top = topSheet();
    if (!top) {
        return;
    }
    // A sheet that comes back to the top gets its last focused child again. A new one gives the
    // focus to the first child that Tab can reach, or takes it itself.
    QWidget* target = top->focusWidget();
    if (!target) {
        target = top;
        for (QWidget* child : top->findChildren<QWidget*>()) {
            if (child->focusPolicy() & Qt::TabFocus) {
                target = child;
                break;
            }
        }
    }
    target->setFocus(Qt::OtherFocusReason);
}

QObject* SheetHost::shortcutOwner(QObject* receiver) const {
    if (auto* shortcut = qobject_cast<QShortcut*>(receiver)) {
        return shortcut->parentWidget();
    }
    if (auto* action = qobject_cast<QAction*>(receiver)) {
        for (QWidget* widget : action->associatedWidgets()) {
            if (isInside(widget, m_host)) {
                return widget;
            }
        }
        return nullptr;
    }
    return receiver;
}

// The host itself and the lower sheets count as blocked, like the content. With nothing presented
// topSheet() is null and the whole host would be blocked, so eventFilter() checks isPresenting()
// first.
bool SheetHost::isBlocked(QObject* receiver) const {
    if (!receiver || !receiver->isWidgetType() || !m_host) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(receiver);
    if (!isInside(widget, m_host)) {
        return false;
    }
    return !isInside(widget, topSheet());
}

bool SheetHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) {
        layoutSheets();
        return false;
    }
    if (!isPresenting()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!isBlocked(watched) && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            watched->isWidgetType() && isInside(static_cast<QWidget*>(watched), topSheet())) {
            Q_EMIT dismissRequested(topSheet());
            return true;
        }
        return isBlocked(watched);
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return isBlocked(watched);
    // Qt sends this event to the QShortcut or QAction, not to a widget, so its owner has to be
    // found first.
    case QEvent::Shortcut:
        return isBlocked(shortcutOwner(watched));
    case QEvent::FocusIn:
        if (isBlocked(watched)) {
            // Queued, because the focus change is still under way while this event is delivered.
            QMetaObject::invokeMethod(this, &SheetHost::focusTopSheet, Qt::QueuedConnection);
        }
        return false;
    default:
        return false;
    }
}

} // namespace platform
