/*
 * Builds a new ContextMenuView on the given panel and returns it as a plain QWidget.
 */
#include "ContextMenuFactory.h"

#include "about/ContextMenuView.h"

QWidget* ContextMenuFactory::make(QWidget* panel) {
    return new ContextMenuView(panel);
}
