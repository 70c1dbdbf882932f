#pragma once

#include "LogHandle.h"

#include <QString>
#include <QStringList>

#include <functional>

// Interface texts in the interface language, and the choice of that language.
// The language is chosen once (the system's language when the configuration's
// "Localizations" offers it, else "en"), stored under "LanguageCode" and
// afterwards changed only by setAppLanguageCode().
class LocalString {
public:
    // The text of the key in the strings table of the interface language, the
    // key itself when the table or the key is missing; every "<app_name>" is
    // replaced with the application's name.
    static QString forKey(const QString& key);

    // The stored language, else the device language when offered, else "en"
    // (the choice is then stored).
    static QString appLanguageCode();
    static void setAppLanguageCode(const QString& code);

    // The system's first preferred language cut at its first "-", "en" when
    // there is none; read once per run. On Linux the preferred languages come
    // from LANGUAGE, LC_ALL, LC_MESSAGES and LANG in gettext's order
    // (platform::SystemLocale).
    static QString deviceLanguageCode();

    // The interface language's shown name in the user's locale; "English" when
    // the locale has no name for it.
    static QString appLanguageName();

    // Subsystem "vaz.urozereder.udu.vav.localization", category "Manager".
    static const platform::LogHandle& logger();

    // Test hook: the system's preferred languages come from `source` (the
    // environment when it is empty) and the device language is read again at
    // its next use.
    static void setPreferredLanguagesSource(std::function<QStringList()> source);

    static const QString AppNamePlaceholder; // "<app_name>"
};
