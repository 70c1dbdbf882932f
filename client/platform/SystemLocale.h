#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace platform {

// The user's locale and preferred languages. On Linux both come from the
// environment, read the way gettext reads it: the locale is the first of
// LC_ALL, LC_MESSAGES and LANG that is set; LANGUAGE, a colon-separated list,
// comes before it among the preferred languages unless the locale is "C" or
// "POSIX", where gettext ignores LANGUAGE. Read again on every call.
class SystemLocale {
public:
    // ICU locale identifier of the user's locale ("de_CH"); "en_US_POSIX" for
    // the "C" and "POSIX" locales and when nothing is set.
    static QString currentLocaleName();
    static QString currentLocaleName(const QProcessEnvironment& environment);

    // Language tags, most preferred first and without repeats ("de-CH", "en-US");
    // empty when no language is set.
    static QStringList preferredLanguages();
    static QStringList preferredLanguages(const QProcessEnvironment& environment);

    // "de_CH.UTF-8@euro" -> "de-CH"; null for "C", "POSIX", empty and
    // malformed names.
    static QString languageTag(const QString& posixLocale);

private:
    static QString localeVariable(const QProcessEnvironment& environment);
};

} // namespace platform
