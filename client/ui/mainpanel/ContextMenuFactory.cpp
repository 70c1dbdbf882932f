#include "ContextMenuFactory.h"

QWidget* ContextMenuFactory::make(QWidget*) {
    return nullptr;
}
