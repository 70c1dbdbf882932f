#pragma once

#include "Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <optional>

namespace platform {

// Reads the archives of KeyedArchiver, securely: the caller names the class it
// expects, and an archive of another class, of a class without secure coding,
// or with a value of another type than asked for is refused with an error.
// The reader works on the bytes it is given and holds nothing that they do not
// contain (no counts or sizes are taken from the archive); data beyond
// KeyedArchiver::MaxArchiveBytes is refused unread.
// A class T that can be read has `static QString className()`,
// `static bool supportsSecureCoding()` and
// `static QSharedPointer<T> initWithCoder(KeyedUnarchiver&)`.
class KeyedUnarchiver {
public:
    // Data that is no archive of the expected kind.
    static constexpr qint64 ReadCorruptError = 4864;

    template <class T>
    static QSharedPointer<T> unarchivedObjectOfClass(const QByteArray& data, Error* error) {
        const std::optional<QJsonValue> root = readRoot(data, error);
        return root ? decodeObject<T>(*root, error) : QSharedPointer<T>();
    }

    // Nothing, with the error, when any element is not of the class.
    template <class T>
    static std::optional<QList<QSharedPointer<T>>>
    unarchivedArrayOfObjectsOfClass(const QByteArray& data, Error* error) {
        const std::optional<QJsonValue> root = readRoot(data, error);
        if (!root) {
            return std::nullopt;
        }
        if (!root->isArray()) {
            setError(error, corrupt(QStringLiteral("The archive holds no array.")));
            return std::nullopt;
        }
        QList<QSharedPointer<T>> objects;
        for (const QJsonValue& element : root->toArray()) {
            QSharedPointer<T> object = decodeObject<T>(element, error);
            if (!object) {
                return std::nullopt;
            }
            objects.append(object);
        }
        return objects;
    }

    // For initWithCoder.
    bool containsValueForKey(const QString& key) const;
    // The text under the key, null when absent. A value that is no text fails
    // the decoding and reads null.
    QString decodeStringForKey(const QString& key);
    void failWithError(const Error& error);
    Error error() const { return m_error; }

private:
    KeyedUnarchiver() = default;

    template <class T>
    static QSharedPointer<T> decodeObject(const QJsonValue& value, Error* error) {
        KeyedUnarchiver coder;
        if (!coder.open(value, T::className(), T::supportsSecureCoding(), error)) {
            return QSharedPointer<T>();
        }
        QSharedPointer<T> object = T::initWithCoder(coder);
        if (!coder.m_error.isNull() || !object) {
            setError(error, coder.m_error.isNull()
                                ? corrupt(QStringLiteral("An object of class '%1' could not be "
                                                         "decoded.")
                                              .arg(T::className()))
                                : coder.m_error);
            return QSharedPointer<T>();
        }
        return object;
    }

    static std::optional<QJsonValue> readRoot(const QByteArray& data, Error* error);
    bool open(const QJsonValue& value, const QString& className, bool supportsSecureCoding,
              Error* error);
    static Error corrupt(const QString& description);
    static void setError(Error* target, const Error& error);

    QJsonObject m_values;
    Error m_error;
};

} // namespace platform
