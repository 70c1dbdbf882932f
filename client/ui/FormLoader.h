#pragma once

#include "XibConfiguration.h"

#include <QWidget>

// Builds a Designer form (a class made by uic) into `widget` and applies its
// named attributes once.
template <class Form> void loadForm(Form& form, QWidget* widget) {
    form.setupUi(widget);
    XibConfiguration::applyAttributes(widget);
}
