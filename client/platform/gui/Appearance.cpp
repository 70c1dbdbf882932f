/*
 * Gives the application its fonts, style, colours and icon. prepareApplication() sets attributes
 * that Qt reads when the application object is made, so it runs before that; apply() runs after,
 * on the finished object. The palette takes its colours from NamedColor and has a built-in
 * fallback for each one it asks for, so it is complete even without a colour table. The font count
 * is shared state that makes loading happen once per process.
 */
#include "Appearance.h"

#include "Bundle.h"
#include "Image.h"
#include "Log.h"
#include "NamedColor.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QStyleFactory>

namespace platform {

namespace {

QColor colorOr(const char* name, const QColor& fallback) {
    const QColor color = NamedColor::named(QString::fromLatin1(name));
    return color.isValid() ? color : fallback;
}

// -1 means loading has not been tried; 0 or more is the result of the one attempt.
int& loadedFonts() {
    static int count = -1;
    return count;
}

} // namespace

void Appearance::prepareApplication() {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // Lets QIcon hand out pixmaps with more pixels on dense screens instead of enlarged small
    // ones.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

int Appearance::loadFonts() {
    if (loadedFonts() >= 0) {
        return loadedFonts();
    }
    // Leaves the "not tried" state before the loop, so the count starts at 0 and a missing or
    // empty folder is not searched again.
    loadedFonts() = 0;
    const QDir fonts(Bundle::mainBundle().resourcePath() + QStringLiteral("/fonts"));
    const QStringList files =
        fonts.entryList({QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files);
    for (const QString& file : files) {
        // Qt returns -1 on failure; 0 is a valid font id.
        if (QFontDatabase::addApplicationFont(fonts.filePath(file)) >= 0) {
            ++loadedFonts();
        } else {
            Log::plain(QStringLiteral("|Appearance| font not loaded: %1").arg(file));
        }
    }
    return loadedFonts();
}

QString Appearance::fontFamily() {
    return QStringLiteral("Inter");
}

QFont Appearance::font(qreal pointSize, int weight) {
    QFont font(fontFamily());
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    // Steers Qt to a sans-serif substitute when the family itself is not available.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QPalette Appearance::palette() {
    const QColor window = colorOr("Background", QColor(0x0F, 0x1B, 0x2D));
    const QColor base = colorOr("Background2", QColor(0x16, 0x24, 0x3A));
    const QColor surface = colorOr("Surface", QColor(0x1B, 0x2B, 0x45));
    const QColor text = colorOr("Text", QColor(0xEA, 0xF0, 0xF8));
    const QColor secondary = colorOr("SecondaryText", QColor(0x8F, 0xA3, 0xBF));
    const QColor disabled = colorOr("DisabledText", QColor(0x5D, 0x6F, 0x8A));
    const QColor selection = colorOr("SelectionBackground", QColor(0x24, 0x40, 0x6A));
    const QColor link = colorOr("Link", QColor(0x5A, 0xB0, 0xFF));
    const QColor accent = colorOr("Accent", QColor(0x22, 0xC5, 0x8B));

    QPalette palette;
    // setColor() without a group writes the active, inactive and disabled groups alike, so the
    // disabled colours have to come after these calls or they would be overwritten.
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, surface);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, secondary);
    palette.setColor(QPalette::Button, surface);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, accent);
    palette.setColor(QPalette::Highlight, selection);
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Link, link);
    palette.setColor(QPalette::LinkVisited, link);
    palette.setColor(QPalette::ToolTipBase, surface);
    palette.setColor(QPalette::ToolTipText, text);
    // Fusion draws its bevels from these.
    palette.setColor(QPalette::Light, surface.lighter(140));
    palette.setColor(QPalette::Midlight, surface.lighter(120));
    // The factors are percentages of brightness: for the fallback surface, whose value is 0x45 =
    // 69, lighter(120) gives about 83 and darker(120) 69 / 1.2, about 57.
    palette.setColor(QPalette::Mid, surface.darker(120));
    palette.setColor(QPalette::Dark, window.darker(140));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

void Appearance::apply(QApplication* app) {
    // The fonts are registered before font() names their family. The style goes before the
    // palette, since changing the style can bring in colours of its own.
    loadFonts();
    app->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app->setPalette(palette());
    app->setFont(font());
    const Image icon = Image::named(QStringLiteral("AppIcon"));
    if (!icon.isNull()) {
        app->setWindowIcon(icon.icon());
    }
}

} // namespace platform
