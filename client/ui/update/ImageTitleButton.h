#pragma once

#include "Image.h"

#include <QAbstractButton>

// A push button drawn as a named image stretched over its bounds with its
// title centred on it; a title too wide for the button is drawn in a smaller
// font until it fits, so every language's title shows whole.
class ImageTitleButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName)
public:
    static constexpr int TitleMargin = 12;

    explicit ImageTitleButton(QWidget* parent = nullptr);

    QString imageName() const { return m_image.name(); }
    void setImageName(const QString& name);

    // The font the title is drawn with at the button's present size.
    QFont titleFont() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    platform::Image m_image;
};
