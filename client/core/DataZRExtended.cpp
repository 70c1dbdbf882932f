/*
 * Writes bytes as lower-case hexadecimal, optionally separated: 0x0A 0xFF with ":" gives "0a:ff".
 */
#include "DataZRExtended.h"

QString DataZRExtended::hexString(const QByteArray& data) {
    return hexStringWithSeparator(data, QString());
}

QString DataZRExtended::hexStringWithSeparator(const QByteArray& data, const QString& separator) {
    if (data.isEmpty()) {
        return QString();
    }
    if (separator.isEmpty()) {
        return QString::fromLatin1(data.toHex());
    }
    QString text;
    // Counts one separator per byte, one more than is used, so the loop need not reallocate.
    text.reserve(data.size() * (2 + separator.size()));
    for (int i = 0; i < data.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += QString::fromLatin1(data.mid(i, 1).toHex());
    }
    return text;
}
