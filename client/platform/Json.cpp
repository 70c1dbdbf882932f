/*
 * Parses JSON text into a document and reads typed values out of its objects. Parse faults become
 * an Error with a general description for users and the detail for debugging. The typed readers
 * share one pattern: look the key up, test the type of the value, and convert only on a match. A
 * missing key comes back as an undefined value, which fails each type test, so it needs no check
 * of its own.
 */
#include "Json.h"

#include <QJsonParseError>

#include <cmath>

namespace platform {

QJsonDocument Json::parse(const QByteArray& data, Error* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // A top-level value other than an object or an array is refused like any other fault.
    if (parseError.error == QJsonParseError::NoError &&
        (document.isObject() || document.isArray())) {
        // Success resets the caller's error, so a variable reused from an earlier failure does not
        // keep the old one.
        if (error) {
            *error = Error();
        }
        return document;
    }
    if (error) {
        // The parser reported no fault here, so its own text would say nothing useful; the refused
        // top-level value needs its own wording.
        const QString detail = parseError.error == QJsonParseError::NoError
                                   ? QStringLiteral("JSON text did not start with array or object")
                                   : parseError.errorString();
        *error = parserError(detail, parseError.offset);
    }
    return QJsonDocument();
}

// Detail "unterminated object" at offset 12 gives the debug text "unterminated object around
// character 12."; the localized description is the same for each fault.
Error Json::parserError(const QString& detail, int offset) {
    QVariantMap info;
    info.insert(Error::LocalizedDescriptionKey,
                QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the "
                               "correct format."));
    info.insert(Error::DebugDescriptionKey,
                QStringLiteral("%1 around character %2.").arg(detail).arg(offset));
    return Error(Error::CocoaErrorDomain, 3840, info);
}

bool Json::contains(const QJsonObject& object, const QString& key) {
    return object.contains(key);
}

// A null string means no string was there, while a JSON "" gives an empty string that is not null.
QString Json::string(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

std::optional<qint64> Json::integer(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Casting a double outside the qint64 range is undefined behaviour. The limit lies a
        // little below 2^63, about 9.22e18, so 1e19 gives no value while -2.7 gives -2.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) {
            return std::nullopt;
        }
        return static_cast<qint64>(std::trunc(number));
    }
    return std::nullopt;
}

std::optional<bool> Json::boolean(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isBool()) {
        return value.toBool();
    }
    // 0 is false and 0.5 is true; the string "true" gives no value.
    if (value.isDouble()) {
        return value.toDouble() != 0.0;
    }
    return std::nullopt;
}

// Unlike integer(), this takes no booleans: true gives no value here.
std::optional<double> Json::number(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isDouble()) {
        return value.toDouble();
    }
    return std::nullopt;
}

// An empty object is still a value, distinct from the nullopt of a missing key.
std::optional<QJsonObject> Json::object(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isObject()) {
        return value.toObject();
    }
    return std::nullopt;
}

std::optional<QJsonArray> Json::array(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isArray()) {
        return value.toArray();
    }
    return std::nullopt;
}

// Compact output has no line breaks, which keeps a log entry on one line.
QString Json::describe(const QJsonDocument& document) {
    if (document.isNull()) {
        return QStringLiteral("(null)");
    }
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

} // namespace platform
