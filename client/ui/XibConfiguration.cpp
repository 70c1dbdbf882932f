/*
 * Gives widgets from a Designer form their extra attributes: localized text, title and background
 * colours, underline and mouse-up blocking. applyAttributes() walks a widget tree, reads the
 * dynamic properties found on each widget and hands them to the setters, which can also be called
 * directly. Colours are kept in the widget's palette and the blocking flag in a property on the
 * widget, so no separate table has to follow widget lifetimes.
 */
#include "XibConfiguration.h"

#include "Alert.h"
#include "LocalString.h"
#include "NamedColor.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

namespace {

const char* const kBlockEvents = "kBlockEvents";
// Marks a widget whose attributes have been applied, so that applyAttributes() passes over it next
// time.
const char* const kConfigured = "xibConfigured";

// Drops the mouse-up events that reach a view whose flag is set.
class BlockEventsFilter : public QObject {
public:
    // One filter serves all views, because the flag is read from the watched widget. It is never
    // deleted, so it outlives the views it is installed on.
    static BlockEventsFilter* instance() {
        static BlockEventsFilter* filter = new BlockEventsFilter;
        return filter;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease ||
            !watched->property(kBlockEvents).toBool()) {
            return false;
        }
        // The view's own handling still runs (a class that handles mouse-up
        // itself keeps doing so); the event then stops here, handled or not.
        watched->event(event);
        event->accept();
        return true;
    }
};

} // namespace

QColor XibConfiguration::colorFromValue(const QVariant& value) {
    if (value.userType() == QMetaType::QColor) {
        return value.value<QColor>();
    }
    const QString text = value.toString().trimmed();
    // An empty value gives an invalid colour, which setBackgroundUIColor() takes as "no
    // background" and setTitleUIColor() ignores.
    if (text.isEmpty()) {
        return QColor();
    }
    if (text.startsWith(QLatin1Char('#'))) {
        return QColor(text);
    }
    return platform::NamedColor::named(text);
}

void XibConfiguration::setBackgroundUIColor(QWidget* view, const QColor& color) {
    if (!view) {
        return;
    }
    const bool isButton = qobject_cast<QAbstractButton*>(view) != nullptr;
    if (!view->autoFillBackground()) {
        // A button is never given a background of its own; a view is, when a
        // colour comes.
        if (isButton || !color.isValid()) {
            return;
        }
        view->setAutoFillBackground(true);
    }
    // The fill goes off but the palette keeps its colour, so backgroundUIColor() checks the fill
    // flag before it reads the palette.
    if (!color.isValid()) {
        view->setAutoFillBackground(false);
        return;
    }
    // Starting from the present palette keeps colours set earlier, such as the title's. The view's
    // background role need not be Window, so both are set.
    QPalette palette = view->palette();
    palette.setColor(view->backgroundRole(), color);
    palette.setColor(QPalette::Window, color);
    if (isButton) {
        palette.setColor(QPalette::Button, color);
    }
    view->setPalette(palette);
}

QColor XibConfiguration::backgroundUIColor(const QWidget* view) {
    if (!view || !view->autoFillBackground()) {
        return QColor();
    }
    return view->palette().color(view->backgroundRole());
}

void XibConfiguration::setBlockEvents(QWidget* view, bool block) {
    if (!view) {
        return;
    }
    // The filter is installed for false as well and stays in place; it reads this flag at each
    // mouse-up, so later changes take effect at once.
    view->setProperty(kBlockEvents, block);
    // Installing twice keeps one entry: Qt moves it to the front.
    view->installEventFilter(BlockEventsFilter::instance());
}

bool XibConfiguration::blockEvents(const QWidget* view) {
    return view && view->property(kBlockEvents).toBool();
}

void XibConfiguration::setTitleUIColor(QAbstractButton* button, const QColor& color) {
    if (!button || !color.isValid()) {
        return;
    }
    QPalette palette = button->palette();
    // The disabled group is left alone, so a disabled button keeps its usual title colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::ButtonText, color);
        palette.setColor(group, QPalette::WindowText, color);
    }
    button->setPalette(palette);
}

QColor XibConfiguration::titledUIColor(const QAbstractButton* button) {
    if (!button || button->text().isEmpty()) {
        return QColor();
    }
    return button->palette().color(QPalette::Active, QPalette::ButtonText);
}

QString XibConfiguration::textOf(const QWidget* field) {
    if (auto* button = qobject_cast<const QAbstractButton*>(field)) {
        // A button title's "&&" is a literal "&".
        return button->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    if (auto* label = qobject_cast<const QLabel*>(field)) {
        return label->text();
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(field)) {
        return edit->text();
    }
    return QString();
}

void XibConfiguration::setTextOf(QWidget* field, const QString& text) {
    if (auto* button = qobject_cast<QAbstractButton*>(field)) {
        // Undoes what textOf() does for buttons: the "&" of a plain text has to be shown, not
        // taken as a shortcut mark.
        button->setText(platform::literalMnemonicText(text));
    } else if (auto* label = qobject_cast<QLabel*>(field)) {
        label->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        edit->setText(text);
    }
}

void XibConfiguration::setTextKey(QWidget* field, const QString& key) {
    setTextOf(field, LocalString::forKey(key));
}

void XibConfiguration::setLocalized(QWidget* field, bool localized) {
    if (localized) {
        // The text the field shows now serves as the key, so a second call would look up the
        // translation itself.
        setTextOf(field, LocalString::forKey(textOf(field)));
    }
}

void XibConfiguration::setUnderline(QWidget* field, bool underline) {
    // False leaves the font as it is; it does not remove an underline the font already has.
    if (!field || !underline) {
        return;
    }
    QFont font = field->font();
    font.setUnderline(true);
    field->setFont(font);
}

void XibConfiguration::applyAttributes(QWidget* root) {
    if (!root) {
        return;
    }
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren() returns descendants at every depth but not the root itself.
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // A nested form may have been loaded before the form around it. Skipping its widgets keeps
        // their translated texts from being looked up again as keys.
        if (widget->property(kConfigured).toBool()) {
            continue;
        }
        widget->setProperty(kConfigured, true);
        auto* label = qobject_cast<QLabel*>(widget);
        // Done before any text is set below, so a translation that looks like markup is shown
        // literally. A label given an explicit format keeps it.
        if (label && label->textFormat() == Qt::AutoText) {
            label->setTextFormat(Qt::PlainText);
        }
        const bool isField =
            qobject_cast<QAbstractButton*>(widget) || label || qobject_cast<QLineEdit*>(widget);
        if (isField) {
            const QVariant key = widget->property("textKey");
            if (key.isValid()) {
                setTextKey(widget, key.toString());
            }
            // Runs after the key lookup: with both properties set, the text found for textKey
            // becomes the key here. An unset property reads as false and changes nothing.
            setLocalized(widget, widget->property("localized").toBool());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const QVariant title = button->property("titleUIColor");
            if (title.isValid()) {
                setTitleUIColor(button, colorFromValue(title));
            }
        }
        const QVariant background = widget->property("backgroundUIColor");
        // An unset property leaves the background alone, while one set to an empty text removes an
        // existing fill.
        if (background.isValid()) {
            setBackgroundUIColor(widget, colorFromValue(background));
        }
        if (isField) {
            setUnderline(widget, widget->property("underline").toBool());
        }
        const QVariant block = widget->property("blockEvents");
        if (block.isValid()) {
            setBlockEvents(widget, block.toBool());
        }
    }
}
