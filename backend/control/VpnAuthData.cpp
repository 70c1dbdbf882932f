/*
 * Fills the credentials by position: below a VpnAuthData root, the first three child elements give
 * host, username and password and the fourth the flag, whatever their names are.
 */
#include "VpnAuthData.h"

#include <QXmlStreamReader>

VpnAuthData vpnAuthDataFromString(const QString& text) {
    VpnAuthData data;
    QXmlStreamReader reader(text + QLatin1Char('\n'));
    reader.readNext();
    if (reader.documentVersion() != QLatin1String("1.0")) {
        return data;
    }
    reader.readNext();
    if (reader.name() != QLatin1String("VpnAuthData")) {
        return data;
    }
    QString* const fields[] = {&data.host, &data.username, &data.password};
    for (int i = 0; i < 4; ++i) {
        if (!reader.readNextStartElement()) {
            break;
        }
        const QString value = reader.readElementText();
        if (i < 3) {
            *fields[i] = value;
        } else {
            // The flag must be a number: "1" sets it, while "0", "true" or blank text leave it
            // false.
            bool ok = false;
            const int flag = value.toInt(&ok, 10);
            data.encrypted = ok && flag != 0;
        }
    }
    return data;
}
