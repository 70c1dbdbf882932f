/*
 * Serves colours by name from a JSON table in the main bundle. The first look-up loads the table
 * into function-local statics, and later ones read from there until reload() clears them.
 */
#include "NamedColor.h"

#include "Bundle.h"
#include "Log.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace platform {

namespace {

bool& loaded() {
    static bool value = false;
    return value;
}

QHash<QString, QColor>& table() {
    static QHash<QString, QColor> colors;
    return colors;
}

void load() {
    // Set before reading, so a missing file is logged once and not tried again until reload().
    loaded() = true;
    table().clear();
    const QString path = Bundle::mainBundle().resourcePath() + QStringLiteral("/colors.json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::plain(QStringLiteral("|NamedColor| no colour table at %1").arg(path));
        return;
    }
    // Broken JSON gives an empty object, and so an empty table.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A value that is no string turns into an empty text, which is an invalid colour and is
        // skipped.
        const QColor color(it.value().toString());
        if (color.isValid()) {
            table().insert(it.key(), color);
        }
    }
}

} // namespace

QColor NamedColor::named(const QString& name) {
    if (!loaded()) {
        load();
    }
    // A missing name yields a default QColor, which is invalid.
    return table().value(name);
}

QStringList NamedColor::names() {
    if (!loaded()) {
        load();
    }
    QStringList list = table().keys();
    // A hash has no fixed order; sorting makes the list repeatable.
    list.sort();
    return list;
}

void NamedColor::reload() {
    loaded() = false;
    table().clear();
}

} // namespace platform
