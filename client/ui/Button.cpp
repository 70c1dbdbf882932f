/*
 * Skips the base press handling while unchecked, so the button never goes down and the mouse
 * release makes no click.
 */
#include "Button.h"

#include <QMouseEvent>

Button::Button(QWidget* parent)
    : QPushButton(parent) {}

void Button::mousePressEvent(QMouseEvent* event) {
    if (isChecked()) {
        QPushButton::mousePressEvent(event);
        return;
    }
    event->accept();
}
