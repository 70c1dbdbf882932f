/*
 * Makes the sheet without a parent; HomeVC::presentSheet hands it to the SheetHost.
 */
#include "AboutSheetFactory.h"

#include "about/AboutView.h"

QWidget* AboutSheetFactory::make() {
    return new AboutView;
}
