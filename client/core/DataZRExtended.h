#pragma once

#include <QByteArray>
#include <QString>

// Hexadecimal text of data.
class DataZRExtended {
public:
    // Every byte as two lower-case hexadecimal digits; null for empty data.
    static QString hexString(const QByteArray& data);
    // The same with `separator` between two bytes (none after the last); a
    // null or empty separator puts nothing between them.
    static QString hexStringWithSeparator(const QByteArray& data, const QString& separator);
};
