/*
 * Accepts presses and double clicks without acting on them, which stops Qt passing them on to the
 * parent.
 */
#include "BlockMouseEventBox.h"

#include <QMouseEvent>

BlockMouseEventBox::BlockMouseEventBox(QWidget* parent)
    : QFrame(parent) {}

void BlockMouseEventBox::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void BlockMouseEventBox::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
