#pragma once

#include "Image.h"

#include <QAbstractButton>

// A push button drawn as a named image stretched over its bounds, with its
// title centred on it. A title too wide for the button is drawn in a smaller
// font until it fits, so every language's title shows whole.
class ImageButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName)
public:
    static constexpr int TitleMargin = 14;

    explicit ImageButton(QWidget* parent = nullptr);

    QString imageName() const { return m_image.name(); }
    void setImageName(const QString& name);
    platform::Image image() const { return m_image; }

    // The font the title is drawn with at the button's present size.
    QFont titleFont() const;

    QSize sizeHint() const override;

protected:
    // For buttons whose title keeps another margin from the image's edges.
    ImageButton(int titleMargin, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;

private:
    platform::Image m_image;
    int m_titleMargin = TitleMargin;
};
