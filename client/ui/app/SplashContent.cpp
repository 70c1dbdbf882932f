/*
 * Builds a plain widget as a child of the window and lets a single image view fill it, through a
 * layout without margins, scaled in proportion.
 */
#include "SplashContent.h"

#include "ImageView.h"
#include "Window.h"

#include <QVBoxLayout>

QWidget* createSplashContent(platform::Window* window) {
    // Until the splash screen comes: its image, still.
    auto* content = new QWidget(window);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* image = new platform::ImageView(content);
    image->setImageScaling(platform::ImageView::ProportionallyUpOrDown);
    image->setImageName(QStringLiteral("splash"));
    layout->addWidget(image);
    return content;
}
