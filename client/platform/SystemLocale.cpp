/*
 * Derives the locale name and the language list from environment variables. Both pick the deciding
 * variable with localeVariable() and convert names with languageTag(), whose null result means
 * that no language is given. The overloads without an argument use the environment of this
 * process.
 */
#include "SystemLocale.h"

#include <QRegularExpression>

namespace platform {

namespace {

// language[_TERRITORY][.codeset][@modifier]
const QRegularExpression& posixLocalePattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Za-z]{2,8})(?:_([A-Za-z]{2}|[0-9]{3}))?(?:\\.[^@]*)?(?:@.*)?$"));
    return pattern;
}

// Needed before the pattern, which would accept "POSIX" as a five-letter language.
bool isPlainLocale(const QString& name) {
    return name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX") ||
           name.startsWith(QLatin1String("C."));
}

} // namespace

QString SystemLocale::localeVariable(const QProcessEnvironment& environment) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = environment.value(QLatin1String(name));
        // A variable that is set but empty counts as unset.
        if (!value.isEmpty()) {
            return value;
        }
    }
    return QString();
}

QString SystemLocale::currentLocaleName() {
    return currentLocaleName(QProcessEnvironment::systemEnvironment());
}

QString SystemLocale::currentLocaleName(const QProcessEnvironment& environment) {
    const QString tag = languageTag(localeVariable(environment));
    return tag.isNull() ? QStringLiteral("en_US_POSIX") : QString(tag).replace('-', '_');
}

QStringList SystemLocale::preferredLanguages() {
    return preferredLanguages(QProcessEnvironment::systemEnvironment());
}

QStringList SystemLocale::preferredLanguages(const QProcessEnvironment& environment) {
    const QString locale = localeVariable(environment);
    if (isPlainLocale(locale)) {
        return QStringList();
    }
    QStringList names = environment.value(QStringLiteral("LANGUAGE")).split(QLatin1Char(':'));
    // The locale comes last, after LANGUAGE. An unset LANGUAGE splits into one empty name, which
    // is dropped below.
    names.append(locale);
    QStringList tags;
    for (const QString& name : names) {
        const QString tag = languageTag(name);
        // Only equal tags are repeats: LANGUAGE "de:en_US" with LANG "de_DE.UTF-8" gives de,
        // en-US, de-DE.
        if (!tag.isNull() && !tags.contains(tag)) {
            tags.append(tag);
        }
    }
    return tags;
}

QString SystemLocale::languageTag(const QString& posixLocale) {
    if (isPlainLocale(posixLocale)) {
        return QString();
    }
    const QRegularExpressionMatch match = posixLocalePattern().match(posixLocale);
    if (!match.hasMatch()) {
        return QString();
    }
    // Fixing the case turns "DE_ch" into "de-CH", so spellings that differ only in case are found
    // as repeats.
    QString tag = match.captured(1).toLower();
    if (match.capturedLength(2) > 0) {
        tag += QLatin1Char('-') + match.captured(2).toUpper();
    }
    return tag;
}

} // namespace platform
