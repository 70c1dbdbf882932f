/*
 * Checks an archive from the outside in before handing out its values. readRoot() tests size, JSON
 * syntax and header; the templates then call open() for each object, which checks the class and
 * fills m_values for initWithCoder(). Each object gets its own coder, so values and errors don't
 * carry over between array elements. Errors met during initWithCoder() wait in m_error until
 * decodeObject() passes them on.
 */
#include "KeyedUnarchiver.h"

#include "KeyedArchiver.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace platform {

Error KeyedUnarchiver::corrupt(const QString& description) {
    return Error::withDescription(Error::CocoaErrorDomain, ReadCorruptError, description);
}

void KeyedUnarchiver::setError(Error* target, const Error& error) {
    if (target) {
        *target = error;
    }
}

std::optional<QJsonValue> KeyedUnarchiver::readRoot(const QByteArray& data, Error* error) {
    // Tested before parsing, so that oversized data never reaches the JSON parser.
    if (data.isEmpty() || data.size() > KeyedArchiver::MaxArchiveBytes) {
        setError(error, corrupt(QStringLiteral("The data is empty or larger than an archive may "
                                               "be.")));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        setError(error, corrupt(QStringLiteral("The data isn't an archive.")));
        return std::nullopt;
    }
    const QJsonObject archive = document.object();
    const QJsonValue version = archive.value(QStringLiteral("version"));
    // JSON numbers are compared as doubles: 1 and 1.0 match Version, the text "1" does not. A root
    // of JSON null passes here, because only the key's presence is tested; open() or the array
    // check refuses it.
    if (archive.value(QStringLiteral("archiver")) != KeyedArchiver::ArchiverName ||
        !version.isDouble() || version.toDouble() != KeyedArchiver::Version ||
        !archive.contains(QStringLiteral("root"))) {
        setError(error, corrupt(QStringLiteral("The data isn't an archive of a known version.")));
        return std::nullopt;
    }
    return archive.value(QStringLiteral("root"));
}

bool KeyedUnarchiver::open(const QJsonValue& value, const QString& className,
                           bool supportsSecureCoding, Error* error) {
    // This flag comes from the class the caller expects, not from the archive.
    if (!supportsSecureCoding) {
        setError(
            error,
            corrupt(QStringLiteral("Class '%1' does not adopt secure coding.").arg(className)));
        return false;
    }
    // toObject() gives an empty object for any other kind of value, so the lookups below are
    // defined and the test after them does the refusing.
    const QJsonObject object = value.toObject();
    const QJsonValue archivedClass = object.value(QStringLiteral("$class"));
    const QJsonValue values = object.value(QStringLiteral("values"));
    if (!value.isObject() || !archivedClass.isString() || !values.isObject()) {
        setError(error, corrupt(QStringLiteral("The archive holds no object.")));
        return false;
    }
    // The names must match exactly; the name of a subclass is refused too.
    if (archivedClass.toString() != className) {
        setError(error, corrupt(QStringLiteral("Value of class '%1' is not of the allowed class "
                                               "'%2'.")
                                    .arg(archivedClass.toString(), className)));
        return false;
    }
    m_values = values.toObject();
    return true;
}

bool KeyedUnarchiver::containsValueForKey(const QString& key) const {
    return m_values.contains(key);
}

QString KeyedUnarchiver::decodeStringForKey(const QString& key) {
    const QJsonValue value = m_values.value(key);
    // A missing key is no error here; initWithCoder() decides whether it needs the value. A JSON
    // null is present but no text, so it fails below.
    if (value.isUndefined()) {
        return QString();
    }
    if (!value.isString()) {
        failWithError(corrupt(QStringLiteral("The value for key '%1' is not of the allowed class "
                                             "'NSString'.")
                                  .arg(key)));
        return QString();
    }
    const QString text = value.toString();
    // Null is reserved for an absent key, so a stored "" must come back empty but not null.
    return text.isNull() ? QStringLiteral("") : text;
}

void KeyedUnarchiver::failWithError(const Error& error) {
    // The first error is kept. Once it is set, decodeObject() drops the object even if
    // initWithCoder() returned one.
    if (m_error.isNull()) {
        m_error = error;
    }
}

} // namespace platform
