/*
 * Builds an archive in memory and turns it into compact JSON bytes at the end. The root templates
 * bracket each object's encodeWithCoder() between beginObject() and endObject(), which share
 * m_className and m_values. The first failure stays in m_error, blocks later objects and makes
 * encodedData() answer null.
 */
#include "KeyedArchiver.h"

#include <QJsonDocument>

namespace platform {

const QString KeyedArchiver::ArchiverName = QStringLiteral("KeyedArchiver");

KeyedArchiver::KeyedArchiver(bool requiresSecureCoding)
    : m_requiresSecureCoding(requiresSecureCoding) {}

void KeyedArchiver::fail(const QString& description) {
    if (m_error.isNull()) {
        m_error = Error::withDescription(Error::CocoaErrorDomain, InvalidValueError, description);
    }
}

bool KeyedArchiver::beginObject(const QString& className, bool supportsSecureCoding) {
    if (!m_error.isNull()) {
        return false;
    }
    if (m_requiresSecureCoding && !supportsSecureCoding) {
        fail(QStringLiteral("This decoder will only decode classes that adopt secure coding. "
                            "Class '%1' does not adopt it.")
                 .arg(className));
        return false;
    }
    m_className = className;
    // Starts empty, so that keys of the previous array element don't leak into this one.
    m_values = QJsonObject();
    return true;
}

QJsonObject KeyedArchiver::endObject() {
    return QJsonObject{{QStringLiteral("$class"), m_className},
                       {QStringLiteral("values"), m_values}};
}

void KeyedArchiver::encodeObject(const QString& value, const QString& key) {
    // An empty but non-null text is written as "", so the reader can tell it from an absent key.
    if (!value.isNull()) {
        m_values.insert(key, value);
    }
}

QByteArray KeyedArchiver::encodedData() {
    if (!m_error.isNull()) {
        return QByteArray();
    }
    if (m_root.isUndefined()) {
        fail(QStringLiteral("Nothing was archived."));
        return QByteArray();
    }
    const QJsonObject document{{QStringLiteral("archiver"), ArchiverName},
                               {QStringLiteral("version"), Version},
                               {QStringLiteral("root"), m_root}};
    const QByteArray data = QJsonDocument(document).toJson(QJsonDocument::Compact);
    // The reader applies the same limit to the same byte count; exactly 1,048,576 bytes still pass
    // on both sides.
    if (data.size() > MaxArchiveBytes) {
        fail(QStringLiteral("The archive is larger than %1 bytes.").arg(MaxArchiveBytes));
        return QByteArray();
    }
    return data;
}

} // namespace platform
