/*
 * Fills the map's colours from a JSON object of names and colour strings, stopping at the first
 * one that is absent or not a colour.
 */
#include "MapPalette.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

bool MapPalette::load(const QString& colorsJson, QString* error) {
    QFile file(colorsJson);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(colorsJson, file.errorString());
        return false;
    }
    // Text that is not valid JSON gives an empty object, so it is reported as the missing first
    // colour, MapLand.
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    struct Entry {
        const char* name;
        QColor* color;
    };
    for (const Entry& entry :
         {Entry{"MapLand", &land}, Entry{"MapBorder", &border}, Entry{"MapHighlight", &highlight},
          Entry{"Text", &pin}, Entry{"Background", &ocean}}) {
        *entry.color = QColor(table.value(QLatin1String(entry.name)).toString());
        // Colours earlier in the list have been overwritten by then, so a failed load leaves the
        // palette partly filled.
        if (!entry.color->isValid()) {
            *error = QStringLiteral("%1: no colour %2").arg(colorsJson, entry.name);
            return false;
        }
    }
    return true;
}
