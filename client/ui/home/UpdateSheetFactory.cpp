#include "UpdateSheetFactory.h"

#include "update/UpdateVC.h"

// A fresh dialog each time: each showing runs its own update check.
QWidget* UpdateSheetFactory::make() {
    return new UpdateVC;
}
