#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace platform {

// The one look of the client on every desktop: the font of the bundle
// (Resources/fonts), the Fusion style and a palette made of the named colours.
class Appearance {
public:
    static constexpr qreal DefaultPointSize = 10.0;

    // Before the application object exists: scale with the screen, so that the
    // window's points are the same size on every display.
    static void prepareApplication();
    // Fonts, style, palette, application font and window icon.
    static void apply(QApplication* app);

    // Loads the bundle's font files once; the number loaded.
    static int loadFonts();
    static QString fontFamily();
    static QFont font(qreal pointSize = DefaultPointSize, int weight = QFont::Normal);
    static QPalette palette();
};

} // namespace platform
