#pragma once

#include "Image.h"

#include <QString>

// Country flags by ISO code.
class FlagUtils {
public:
    static FlagUtils* defaultInstance();

    // "flag_unknown" for no code or "Unknown"; else the image named by the
    // code in lower case, null when there is none (a code that is no plain
    // name never reaches the file system).
    platform::Image getFlagForCountryCode(const QString& code) const;

private:
    FlagUtils() = default;
};
