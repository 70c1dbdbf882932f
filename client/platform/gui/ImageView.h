#pragma once

#include "Image.h"

#include <QPointer>
#include <QWidget>

class QSvgRenderer;

namespace platform {

// An image view: draws an Image centred in its bounds, scaled by its scaling
// rule, and plays an animated SVG while `animates` is on. The frames only
// advance while the view can be seen: not while it or its window is hidden or
// minimised, nor while a modal window blocks its window. Forms name the image
// with the property imageName.
class ImageView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName)
    Q_PROPERTY(bool animates READ animates WRITE setAnimates)
    Q_PROPERTY(Scaling imageScaling READ imageScaling WRITE setImageScaling)

public:
    enum Scaling { ProportionallyDown, ProportionallyUpOrDown, AxesIndependently, None };
    Q_ENUM(Scaling)

    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    Image image() const { return m_image; }
    void setImage(const Image& image);
    QString imageName() const { return m_image.name(); }
    void setImageName(const QString& name) { setImage(Image::named(name)); }

    bool animates() const { return m_animates; }
    void setAnimates(bool animates);
    // True while an animated image is being played (frames advance).
    bool isPlaying() const;
    // True while an animated image is on but held: the view cannot be seen.
    bool isPaused() const;

    Scaling imageScaling() const { return m_scaling; }
    void setImageScaling(Scaling scaling);

    // Where the image is drawn inside the view.
    QRect imageRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateRenderer();
    void watchWindow();
    void updatePlaying();
    bool seen() const;

    Image m_image;
    bool m_animates = false;
    Scaling m_scaling = ProportionallyDown;
    QSvgRenderer* m_renderer = nullptr;
    bool m_shown = false;         // between a show and a hide event, spontaneous ones included
    bool m_windowBlocked = false; // a modal window blocks the watched window
    QPointer<QWidget> m_watched;  // the window whose blocking is followed
};

} // namespace platform
