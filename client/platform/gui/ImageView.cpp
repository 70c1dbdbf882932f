/*
 * Shows an Image, either as a cached pixmap or, when it is animated and `animates` is on, through
 * a QSvgRenderer that asks for repaints. The renderer exists only in the second case, and its
 * frame rate is the play state: 0 is paused. Show and hide events and the blocking events of the
 * top-level window feed seen(), and updatePlaying() carries a change over to the renderer.
 */
#include "ImageView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QWindow>

namespace platform {

namespace {

const int kFramesPerSecond = 30;

} // namespace

ImageView::ImageView(QWidget* parent)
    : QWidget(parent) {}

// The renderer is a child of the view, so QObject deletes it.
ImageView::~ImageView() = default;

void ImageView::setImage(const Image& image) {
    m_image = image;
    updateRenderer();
    update();
}

void ImageView::setAnimates(bool animates) {
    m_animates = animates;
    updateRenderer();
    update();
}

bool ImageView::isPlaying() const {
    return m_renderer && m_renderer->framesPerSecond() > 0;
}

bool ImageView::isPaused() const {
    return m_renderer && m_renderer->framesPerSecond() == 0;
}

void ImageView::setImageScaling(Scaling scaling) {
    m_scaling = scaling;
    update();
}

// Runs whenever the image or the switch changes. Without a renderer paintEvent() falls back to the
// still pixmap.
void ImageView::updateRenderer() {
    const bool play = m_animates && m_image.isAnimated();
    if (!play) {
        delete m_renderer;
        m_renderer = nullptr;
        return;
    }
    if (!m_renderer) {
        m_renderer = new QSvgRenderer(this);
        connect(m_renderer, &QSvgRenderer::repaintNeeded, this, qOverload<>(&QWidget::update));
    }
    // The rate goes in before load(), because loading is what starts the frame timer.
    m_renderer->setFramesPerSecond(seen() ? kFramesPerSecond : 0);
    m_renderer->load(m_image.path());
}

bool ImageView::seen() const {
    return m_shown && !m_windowBlocked;
}

void ImageView::updatePlaying() {
    const int fps = seen() ? kFramesPerSecond : 0;
    // Loading restarts the animation, so nothing is done when the rate already fits.
    if (!m_renderer || m_renderer->framesPerSecond() == fps) {
        return;
    }
    // Qt's renderer only starts or stops its frame timer when it loads: a new
    // rate alone would leave the timer firing. The animation starts over.
    m_renderer->setFramesPerSecond(fps);
    m_renderer->load(m_image.path());
}

// Called on each show, as the view may have moved to another window since. For a view without a
// parent, window() is the view itself.
void ImageView::watchWindow() {
    QWidget* top = window();
    if (m_watched == top) {
        return;
    }
    if (m_watched) {
        m_watched->removeEventFilter(this);
    }
    m_watched = top;
    top->installEventFilter(this);
    // A window shown while a modal one is up is blocked from the start.
    const QWindow* modal = QGuiApplication::modalWindow();
    // Blocked means that another window is the modal one and this window, already created, is not
    // modal itself.
    m_windowBlocked = modal && modal != top->windowHandle() && top->windowHandle() &&
                      top->windowHandle()->modality() == Qt::NonModal;
}

void ImageView::showEvent(QShowEvent* event) {
    // Set before updatePlaying(), which reads it through seen().
    m_shown = true;
    watchWindow();
    updatePlaying();
    QWidget::showEvent(event);
}

void ImageView::hideEvent(QHideEvent* event) {
    m_shown = false;
    updatePlaying();
    QWidget::hideEvent(event);
}

bool ImageView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watched) {
        if (event->type() == QEvent::WindowBlocked) {
            m_windowBlocked = true;
            updatePlaying();
        } else if (event->type() == QEvent::WindowUnblocked) {
            m_windowBlocked = false;
            updatePlaying();
        }
    }
    // The blocking events are only observed; the base class's answer decides whether they go on to
    // the window.
    return QWidget::eventFilter(watched, event);
}

// In a 100x100 view a 200x100 image gets 100x50 at (0, 25) with ProportionallyDown. With None the
// rectangle can be larger than the view.
QRect ImageView::imageRect() const {
    const QSize natural = m_image.size();
    QSize size;
    switch (m_scaling) {
    case ProportionallyDown:
        size = scaledToFit(natural, this->size(), false);
        break;
    case ProportionallyUpOrDown:
        size = scaledToFit(natural, this->size(), true);
        break;
    case AxesIndependently:
        size = this->size();
        break;
    case None:
        size = natural;
        break;
    }
    QRect rect(QPoint(0, 0), size);
    rect.moveCenter(this->rect().center());
    return rect;
}

QSize ImageView::sizeHint() const {
    return m_image.isNull() ? QSize(16, 16) : m_image.size();
}

void ImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target = imageRect();
    if (m_renderer) {
        // An SVG may draw beyond its view box, as in Image::paint().
        painter.setClipRect(target);
        m_renderer->render(&painter, target);
        return;
    }
    // pixmap() keeps the aspect and drawing into `target` stretches it: with AxesIndependently a
    // square image in a 100x50 view is rendered at 50x50 and then widened.
    painter.drawPixmap(target, m_image.pixmap(target.size(), devicePixelRatioF()));
}

} // namespace platform
