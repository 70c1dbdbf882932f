#include "AboutSheetFactory.h"

#include "AppConfig.h"
#include "LocalString.h"
#include "SimpleSheet.h"

// Until the About sheet itself is built: its title and the application's version.
QWidget* AboutSheetFactory::make() {
    return new SimpleSheet(LocalString::forKey(QStringLiteral("about_title")),
                           LocalString::forKey(QStringLiteral("<app_name>")) + QLatin1Char(' ') +
                               AppConfig::appVersion(),
                           LocalString::forKey(QStringLiteral("Ok")),
                           QStringLiteral("NT_HIDE_ABOUT"));
}
