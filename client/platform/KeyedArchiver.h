#pragma once

#include "Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSharedPointer>
#include <QString>

namespace platform {

// Writes keyed archives: one object, or an array of objects of one class, as a
// small self-describing JSON document that KeyedUnarchiver reads back:
//   {"archiver": "KeyedArchiver", "version": 1, "root": OBJECT or [OBJECT, ...]}
//   OBJECT = {"$class": "<class name>", "values": {"<key>": "<text>", ...}}
// A class T that can be archived has `static QString className()`,
// `static bool supportsSecureCoding()` and `void encodeWithCoder(KeyedArchiver&) const`.
class KeyedArchiver {
public:
    // An object that may not be archived (a class without secure coding when it
    // is required, a null element, an archive beyond the readable size).
    static constexpr qint64 InvalidValueError = 4866;
    static const QString ArchiverName; // "KeyedArchiver"
    static constexpr int Version = 1;
    // Archives are kept in the user defaults: anything larger is refused both ways.
    static constexpr int MaxArchiveBytes = 1024 * 1024;

    explicit KeyedArchiver(bool requiresSecureCoding);

    template <class T> void encodeRootObject(const T& object) {
        if (beginObject(T::className(), T::supportsSecureCoding())) {
            object.encodeWithCoder(*this);
            m_root = endObject();
        }
    }

    template <class T> void encodeRootArray(const QList<QSharedPointer<T>>& objects) {
        QJsonArray array;
        for (const QSharedPointer<T>& object : objects) {
            if (!object) {
                fail(QStringLiteral("An array to archive holds a null object."));
                return;
            }
            if (!beginObject(T::className(), T::supportsSecureCoding())) {
                return;
            }
            object->encodeWithCoder(*this);
            array.append(endObject());
        }
        m_root = array;
    }

    // For encodeWithCoder: a text under a key; a null text writes nothing.
    void encodeObject(const QString& value, const QString& key);

    // The archive; null when archiving failed (see error()).
    QByteArray encodedData();
    Error error() const { return m_error; }

private:
    bool beginObject(const QString& className, bool supportsSecureCoding);
    QJsonObject endObject();
    void fail(const QString& description);

    bool m_requiresSecureCoding;
    QString m_className;
    QJsonObject m_values;
    QJsonValue m_root;
    Error m_error;
};

} // namespace platform
