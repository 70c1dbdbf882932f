/*
 * Gives sheets a shared look in two parts: prepare() once at construction, and paint() from each
 * paintEvent.
 */
#include "SheetLook.h"

#include "Image.h"
#include "LocalString.h"
#include "NamedColor.h"

#include <QAbstractButton>
#include <QPainter>

using platform::NamedColor;

void SheetLook::prepare(QWidget* sheet) {
    // Lets what lies behind show through at the corners, outside the rounded panel.
    sheet->setAttribute(Qt::WA_TranslucentBackground);
}

void SheetLook::paint(QWidget* sheet) {
    QPainter painter(sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(NamedColor::named(QStringLiteral("InputForeground")), BorderWidth));
    painter.setBrush(NamedColor::named(QStringLiteral("Background2")));
    // Half the pen width, 0.5 here, keeps the outer half of the border line from being cut off at
    // the widget's edge.
    const qreal inset = BorderWidth / 2;
    painter.drawRoundedRect(QRectF(sheet->rect()).adjusted(inset, inset, -inset, -inset),
                            CornerRadius, CornerRadius);
}

void SheetLook::prepareCloseButton(QAbstractButton* button) {
    button->setIcon(platform::Image::named(QStringLiteral("icon_close")).icon());
    button->setCursor(Qt::PointingHandCursor);
    const QString name = LocalString::forKey(QStringLiteral("sheet_close"));
    button->setAccessibleName(name);
    button->setToolTip(name);
}
