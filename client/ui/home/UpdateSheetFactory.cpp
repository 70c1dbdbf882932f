#include "UpdateSheetFactory.h"

#include "LocalString.h"
#include "SimpleSheet.h"

// Until the update dialog itself is built: its title and a way to close it.
QWidget* UpdateSheetFactory::make() {
    return new SimpleSheet(LocalString::forKey(QStringLiteral("update_title")), QString(),
                           LocalString::forKey(QStringLiteral("Ok")),
                           QStringLiteral("NT_HIDE_UPDATE"));
}
