#pragma once

#include "Image.h"

#include <QWidget>

class QSvgRenderer;

namespace platform {

// An image view: draws an Image centred in its bounds, scaled by its scaling
// rule, and plays an animated SVG while `animates` is on. Forms name the image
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
    // True while an animated image is being played.
    bool isPlaying() const;

    Scaling imageScaling() const { return m_scaling; }
    void setImageScaling(Scaling scaling);

    // Where the image is drawn inside the view.
    QRect imageRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateRenderer();

    Image m_image;
    bool m_animates = false;
    Scaling m_scaling = ProportionallyDown;
    QSvgRenderer* m_renderer = nullptr;
};

} // namespace platform
