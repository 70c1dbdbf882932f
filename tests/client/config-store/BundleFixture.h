#pragma once

#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

// A bundle-like folder "Fixture.app" in a temporary folder, written by the test.
class BundleFixture {
public:
    BundleFixture() {
        QDir(m_dir.path()).mkpath(QStringLiteral("Fixture.app/Contents/Resources"));
        QDir(m_dir.path()).mkpath(QStringLiteral("Fixture.app/Contents/MacOS"));
    }

    QString path() const { return m_dir.path() + QStringLiteral("/Fixture.app"); }
    QString resourcePath() const { return path() + QStringLiteral("/Contents/Resources"); }

    bool writeInfo(const QVariantMap& info) const {
        return write(path() + QStringLiteral("/Contents/Info.plist"),
                     platform::PropertyList::toXml(info));
    }
    // An invalid value removes the resource, a QByteArray is written as it is,
    // a dictionary as an XML property list (binary when `binary`).
    bool writeResource(const QString& fileName, const QVariant& content,
                       bool binary = false) const {
        const QString file = resourcePath() + QLatin1Char('/') + fileName;
        if (!content.isValid()) {
            QFile::remove(file);
            return true;
        }
        if (content.userType() == QMetaType::QByteArray) {
            return write(file, content.toByteArray());
        }
        const QVariantMap map = content.toMap();
        return write(file, binary ? platform::PropertyList::toBinary(map)
                                  : platform::PropertyList::toXml(map));
    }

    static bool write(const QString& file, const QByteArray& bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               out.write(bytes) == bytes.size();
    }

private:
    QTemporaryDir m_dir;
};
