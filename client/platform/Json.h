#pragma once

#include "Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace platform {

// JSON reading as the client expects it: only an object or an array may stand at
// the top level, and a key that is missing, null or of another type gives no value.
class Json {
public:
    // Parses an object or an array. On failure the document is null and *error
    // (when given) is the parser's error: Cocoa domain, code 3840.
    static QJsonDocument parse(const QByteArray& data, Error* error = nullptr);
    static Error parserError(const QString& detail, int offset);

    // Whether the object holds the key at all (a JSON null counts as present).
    static bool contains(const QJsonObject& object, const QString& key);

    static QString string(const QJsonObject& object, const QString& key);
    // Numbers are cut towards zero; true and false count as 1 and 0.
    static std::optional<qint64> integer(const QJsonObject& object, const QString& key);
    // Numbers count as true when not zero.
    static std::optional<bool> boolean(const QJsonObject& object, const QString& key);
    static std::optional<double> number(const QJsonObject& object, const QString& key);
    static std::optional<QJsonObject> object(const QJsonObject& object, const QString& key);
    static std::optional<QJsonArray> array(const QJsonObject& object, const QString& key);

    // One line of JSON text for logs; "(null)" for a null document.
    static QString describe(const QJsonDocument& document);
};

} // namespace platform
