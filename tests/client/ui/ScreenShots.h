#pragma once

#include <QImage>
#include <QString>

class QWidget;

// Screenshots of the screen tests, kept as test artefacts under
// <build>/test-artefacts/client-ui/<test program>/<name>.png; each saved file
// is named in the test output ("screenshot: PATH").
class ScreenShots {
public:
    static QString folder();
    // What the widget draws (its own rendering, no window frame).
    static QString save(QWidget* widget, const QString& name);
    // The whole screen as the X server shows it, tray and all.
    static QString saveScreen(const QString& name, const QRect& area = QRect());
    static QString saveImage(const QImage& image, const QString& name);
};

// Readies a screen test: the main bundle is the build's bundle, and the
// application has the client's look.
void prepareScreenTest();
