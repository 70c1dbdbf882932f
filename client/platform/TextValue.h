#pragma once

#include <QString>

namespace platform {

// Number and truth readings of a text, as the user defaults and the bundle
// version numbers use them.
class TextValue {
public:
    // Leading blanks, an optional sign, then decimal digits up to the first other
    // character ("2.1" gives 2, "abc" gives 0); saturates at the qint64 limits.
    static qint64 integerValue(const QString& text);
    // True when, after leading blanks, an optional sign and zeros, the text
    // begins with "Y", "y", "T", "t" or a digit 1-9 ("YES", "true", "1").
    static bool boolValue(const QString& text);
};

} // namespace platform
