#pragma once

#include <QString>

// The name under which a language code is shown: its display name in a
// locale, with the English names of nine languages replaced by the language's
// own name ("German" -> "Deutsch"). The text lookup and the language list
// both use this rule.
class LanguageName {
public:
    // The shown name of `code` in the ICU locale `locale` ("en_US"); null when
    // the locale has no name for the code. `native` tells whether the name was
    // replaced by the language's own name.
    static QString shownName(const QString& code, const QString& locale, bool* native = nullptr);

    // The display name that ICU gives the code in the locale, null when none.
    static QString displayName(const QString& code, const QString& locale);

    // The language's own name for one of the nine English names, else null.
    static QString nativeName(const QString& englishName);
};
