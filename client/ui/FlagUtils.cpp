/*
 * Maps a country code to a named image through one shared instance: "DE" is looked up as "de".
 */
#include "FlagUtils.h"

FlagUtils* FlagUtils::defaultInstance() {
    static FlagUtils instance; // thread-safe since C++11
    return &instance;
}

platform::Image FlagUtils::getFlagForCountryCode(const QString& code) const {
    if (code.isNull() || code == QLatin1String("Unknown")) {
        return platform::Image::named(QStringLiteral("flag_unknown"));
    }
    return platform::Image::named(code.toLower());
}
