#pragma once

#include <QtGlobal>

class QAbstractButton;
class QWidget;

// The look that the about sheet and the update dialog share: a rounded panel
// in "Background2" with a one-point border in "InputForeground", and a close
// control drawn as the "icon_close" image.
class SheetLook {
public:
    static constexpr qreal CornerRadius = 10.0;
    static constexpr qreal BorderWidth = 1.0;

    // The sheet paints its own background (see paint()).
    static void prepare(QWidget* sheet);
    // Call from the sheet's paintEvent.
    static void paint(QWidget* sheet);
    // Icon, accessible name and cursor of a close control.
    static void prepareCloseButton(QAbstractButton* button);
};
