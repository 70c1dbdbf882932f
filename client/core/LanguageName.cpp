/*
 * Turns a language code into the text shown for it. ICU supplies the name in the given locale, and
 * a fixed table then swaps certain English names for the language's own. The swap depends on the
 * ICU text, so it takes effect only where the locale yields the English name.
 */
#include "LanguageName.h"

#include <unicode/locdspnm.h>
#include <unicode/locid.h>

#include <memory>

QString LanguageName::displayName(const QString& code, const QString& locale) {
    if (code.isEmpty()) {
        return QString();
    }
    // No substitution: a code the locale has no name for gives no name rather
    // than the code itself.
    UDisplayContext contexts[] = {UDISPCTX_NO_SUBSTITUTE};
    // The caller owns the object that createInstance returns; the 1 is the length of the contexts
    // array.
    const std::unique_ptr<icu::LocaleDisplayNames> names(icu::LocaleDisplayNames::createInstance(
        icu::Locale::createFromName(locale.toUtf8().constData()), contexts, 1));
    if (!names) {
        return QString();
    }
    icu::UnicodeString result;
    names->languageDisplayName(code.toUtf8().constData(), result);
    if (result.isBogus() || result.isEmpty()) {
        return QString();
    }
    // The length is passed because getBuffer() need not end in a NUL.
    return QString::fromUtf16(reinterpret_cast<const ushort*>(result.getBuffer()), result.length());
}

QString LanguageName::nativeName(const QString& englishName) {
    static const struct {
        const char* english;
        const char* native;
    } table[] = {
        {"German", "Deutsch"}, {"French", "Français"},  {"Swedish", "Svenska"},
        {"Finnish", "Suomi"},  {"Spanish", "Español"},  {"Norwegian", "Norsk"},
        {"Danish", "Dansk"},   {"Italian", "Italiano"}, {"Portuguese", "Português"},
    };
    for (const auto& entry : table) {
        if (englishName == QLatin1String(entry.english)) {
            return QString::fromUtf8(entry.native);
        }
    }
    return QString();
}

QString LanguageName::shownName(const QString& code, const QString& locale, bool* native) {
    const QString name = displayName(code, locale);
    const QString own = nativeName(name);
    if (native) {
        *native = !own.isNull();
    }
    // "de" in "en_US" goes from "German" to "Deutsch"; in a German locale ICU already gives
    // "Deutsch", and native stays false.
    return own.isNull() ? name : own;
}
