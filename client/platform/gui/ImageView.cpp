#include "ImageView.h"

#include <QPainter>
#include <QSvgRenderer>

namespace platform {

ImageView::ImageView(QWidget* parent)
    : QWidget(parent) {}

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

void ImageView::setImageScaling(Scaling scaling) {
    m_scaling = scaling;
    update();
}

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
    m_renderer->load(m_image.path());
    m_renderer->setFramesPerSecond(30);
}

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
        painter.setClipRect(target);
        m_renderer->render(&painter, target);
        return;
    }
    painter.drawPixmap(target, m_image.pixmap(target.size(), devicePixelRatioF()));
}

} // namespace platform
