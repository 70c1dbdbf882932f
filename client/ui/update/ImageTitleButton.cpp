/*
 * Sizes the button from its title: a 60-pixel title gives 84, raised to 96.
 */
#include "ImageTitleButton.h"

ImageTitleButton::ImageTitleButton(QWidget* parent)
    : ImageButton(TitleMargin, parent) {}

QSize ImageTitleButton::sizeHint() const {
    const int titleWidth = fontMetrics().horizontalAdvance(text()) + 2 * TitleMargin;
    return QSize(qMax(96, titleWidth), 34);
}
