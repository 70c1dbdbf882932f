#pragma once

#include "ImageButton.h"

// The dialogs' image button: a narrower title margin, and a size that follows
// its title rather than its image.
class ImageTitleButton : public ImageButton {
    Q_OBJECT
public:
    static constexpr int TitleMargin = 12;

    explicit ImageTitleButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
};
