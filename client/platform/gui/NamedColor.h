#pragma once

#include <QColor>
#include <QStringList>

namespace platform {

// The interface's named colours: one table, Resources/colors.json of the main
// bundle, an object of name to "#RRGGBB" or "#AARRGGBB". Read once; main thread.
class NamedColor {
public:
    // Invalid when the table has no such name or its value is no colour.
    static QColor named(const QString& name);
    static QStringList names();
    // Forgets the table, so the next look-up reads it again (tests that point the
    // main bundle at another folder).
    static void reload();
};

} // namespace platform
