#pragma once

#include "Error.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <optional>

// Whole objects in the standard user defaults, kept as keyed archives (data
// values). Errors come back through the error out-parameter, which may be null;
// nothing is logged.
class UserDefaultsExtended {
public:
    // Archives the object with secure coding required; when that fails the key is
    // removed and the error returned.
    template <class T>
    static void setObject(const T& object, const QString& key, platform::Error* error) {
        platform::KeyedArchiver archiver(true);
        archiver.encodeRootObject(object);
        storeArchive(archiver, key, error);
    }

    // Null when the key holds nothing; else the archive decoded as an object of
    // class T, null with the error when it is not one.
    template <class T>
    static QSharedPointer<T> objectForKey(const QString& key, platform::Error* error) {
        QByteArray data;
        if (!storedArchive(key, &data)) {
            return QSharedPointer<T>();
        }
        return platform::KeyedUnarchiver::unarchivedObjectOfClass<T>(data, error);
    }

    // Archives the array without requiring secure coding; a failed archive removes
    // the key and returns the error.
    template <class T>
    static void setArray(const QList<QSharedPointer<T>>& array, const QString& key,
                         platform::Error* error) {
        platform::KeyedArchiver archiver(false);
        archiver.encodeRootArray(array);
        storeArchive(archiver, key, error);
    }

    // Nothing when the key holds nothing; else the archive decoded as an array of
    // objects of class T, an empty array (with the error) when it is not one.
    template <class T>
    static std::optional<QList<QSharedPointer<T>>> arrayForKey(const QString& key,
                                                               platform::Error* error) {
        QByteArray data;
        if (!storedArchive(key, &data)) {
            return std::nullopt;
        }
        return platform::KeyedUnarchiver::unarchivedArrayOfObjectsOfClass<T>(data, error)
            .value_or(QList<QSharedPointer<T>>());
    }

private:
    static void storeArchive(platform::KeyedArchiver& archiver, const QString& key,
                             platform::Error* error);
    // False when the key holds nothing. A value that is no data reads as empty
    // data, which no archive is.
    static bool storedArchive(const QString& key, QByteArray* data);
};
