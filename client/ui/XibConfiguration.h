#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

// The named attributes that the forms set on views, buttons and text fields
// as dynamic properties: backgroundUIColor, blockEvents, titleUIColor,
// textKey, localized and underline. applyAttributes() runs once after a form
// is built; each attribute acts once, then, except blockEvents, which stays
// with its view. Text fields are QLabel and QLineEdit.
//
// On one object the attributes act in this order: textKey, localized,
// titleUIColor, backgroundUIColor, underline, blockEvents; so a text is
// localised before it is coloured and underlined. Underline and title colour
// are properties of the widget's font and palette, so they also hold for a
// text set later. A label whose form leaves its text format automatic becomes
// plain text, as a text field shows its text: markup that reaches it later
// (a country name, a message from the network) shows as it is.
class XibConfiguration {
public:
    static void applyAttributes(QWidget* root);

    // A colour attribute: a colour, a named colour, or "#RRGGBB"/"#AARRGGBB";
    // anything else is no colour.
    static QColor colorFromValue(const QVariant& value);

    // Views: the background is filled with the colour (no colour clears it).
    // Buttons: only a button that fills its background already takes it.
    static void setBackgroundUIColor(QWidget* view, const QColor& color);
    static QColor backgroundUIColor(const QWidget* view);
    // While set, mouse-up events that reach the view go no further: neither
    // to its parents nor (unless it handles them itself) to the view.
    static void setBlockEvents(QWidget* view, bool block);
    static bool blockEvents(const QWidget* view);

    static void setTitleUIColor(QAbstractButton* button, const QColor& color);
    // The title's colour; none for an empty title.
    static QColor titledUIColor(const QAbstractButton* button);

    // The text := the interface text of the key.
    static void setTextKey(QWidget* field, const QString& key);
    // YES: the text := the interface text of the current text used as key.
    static void setLocalized(QWidget* field, bool localized);
    // YES: the text is underlined; NO changes nothing.
    static void setUnderline(QWidget* field, bool underline);

private:
    static QString textOf(const QWidget* field);
    static void setTextOf(QWidget* field, const QString& text);
};
