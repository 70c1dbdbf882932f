#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform {

// Property lists (XML or binary) as Qt values: dict -> QVariantMap,
// array -> QVariantList, string -> QString, bool, integer -> qlonglong,
// real -> double, date -> QDateTime (UTC), data -> QByteArray.
class PropertyList {
public:
    // The dictionary at the top of the file as a QVariantMap; an invalid QVariant
    // when the file is missing, unreadable, malformed or holds no dictionary.
    static QVariant readFile(const QString& path);
    // Same for property-list bytes in either format.
    static QVariant fromData(const QByteArray& data);

    // Serialised forms of a dictionary; empty when a value has no plist type.
    static QByteArray toXml(const QVariantMap& dictionary);
    static QByteArray toBinary(const QVariantMap& dictionary);

    // Largest file readFile() accepts; configuration lists are a few kilobytes.
    static constexpr qint64 maxFileSize = 16 * 1024 * 1024;
};

} // namespace platform
