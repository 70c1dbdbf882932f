/*
 * Writes pictures of widgets or of the screen as PNG files into a folder per test program. save()
 * and saveScreen() obtain the image and pass it to saveImage(), which builds the path, writes the
 * file and logs the outcome. A failure gives an empty path rather than a failed test.
 */
#include "ScreenShots.h"

#include "Appearance.h"
#include "Bundle.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

// Needs the application object, which knows the program's path. The folder is created on demand.
QString ScreenShots::folder() {
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString path = QStringLiteral(VPN_BINARY_DIR "/test-artefacts/client-ui/") + program;
    QDir().mkpath(path);
    return path;
}

QString ScreenShots::saveImage(const QImage& image, const QString& name) {
    const QString path = folder() + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!image.save(path)) {
        qWarning("screenshot not saved: %s", qPrintable(path));
        return QString();
    }
    qInfo("screenshot: %s", qPrintable(path));
    return path;
}

QString ScreenShots::save(QWidget* widget, const QString& name) {
    return saveImage(widget->grab().toImage(), name);
}

QString ScreenShots::saveScreen(const QString& name, const QRect& area) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return QString();
    }
    QPixmap shot = screen->grabWindow(0);
    // The default QRect is invalid, which keeps the whole screen.
    if (area.isValid()) {
        shot = shot.copy(area);
    }
    return saveImage(shot.toImage(), name);
}

// Uses qApp, so call it once the application exists, as from initTestCase().
void prepareScreenTest() {
    platform::Bundle::setMainBundlePath(QStringLiteral(VPN_BUNDLE_DIR));
    platform::Appearance::apply(qApp);
}
