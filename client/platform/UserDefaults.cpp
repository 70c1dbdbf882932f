/*
 * Keeps settings in one INI file per domain in the user's configuration folder. Every access goes
 * through read() or write(), which open the file anew and do nothing when the domain gives no path
 * or the key is empty. Booleans and integers are stored as text, so the typed getters convert by
 * the type found, reading strings through TextValue.
 */
#include "UserDefaults.h"

#include "Bundle.h"
#include "TextValue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace platform {

namespace {
// The domain becomes a file name: without slashes or a leading dot, a name such as "../x" cannot
// lead out of the folder.
bool isUsableDomain(const QString& domain) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    return domain.size() <= 255 && pattern.match(domain).hasMatch();
}

// INI values normally read back as strings, but setObject() passes on any type, so the getters
// accept numbers too.
bool isNumber(const QVariant& value) {
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}
} // namespace

UserDefaults UserDefaults::standardUserDefaults() {
    QString domain = Bundle::mainBundle().bundleIdentifier();
    if (domain.isEmpty()) {
        // Without a bundle identifier the application name serves, or, before an application
        // object exists, the executable's file name: /opt/x/tool gives "tool".
        domain = QCoreApplication::instance() ? QCoreApplication::applicationName()
                                              : QFileInfo(QStringLiteral("/proc/self/exe"))
                                                    .canonicalFilePath()
                                                    .section(QLatin1Char('/'), -1);
    }
    return UserDefaults(domain);
}

UserDefaults::UserDefaults(const QString& domain)
    : m_domain(domain) {}

QString UserDefaults::filePath() const {
    return filePathForDomain(m_domain);
}

QString UserDefaults::filePathForDomain(const QString& domain) {
    if (!isUsableDomain(domain)) {
        return QString();
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty()) {
        return QString();
    }
    return folder + QLatin1Char('/') + domain + QStringLiteral(".ini");
}

QVariant UserDefaults::read(const QString& key) const {
    const QString path = filePath();
    if (path.isEmpty() || key.isEmpty()) {
        return QVariant();
    }
    QSettings settings(path, QSettings::IniFormat);
    // Must be set before the first value is read, or text outside ASCII would be decoded
    // differently.
    settings.setIniCodec("UTF-8");
    return settings.value(key);
}

void UserDefaults::write(const QString& key, const QVariant& value) {
    const QString path = filePath();
    if (path.isEmpty() || key.isEmpty()) {
        return;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    if (value.isValid()) {
        settings.setValue(key, value);
    } else {
        // An invalid value means removal; setString() with a null text and removeObjectForKey()
        // rely on this.
        settings.remove(key);
    }
    settings.sync();
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    return read(key);
}

QString UserDefaults::stringForKey(const QString& key) const {
    const QVariant value = read(key);
    if (value.userType() == QMetaType::QString) {
        const QString text = value.toString();
        // A stored empty text is returned as non-null, so that null is left for a missing key or a
        // type with no text form here, such as a list.
        return text.isNull() ? QStringLiteral("") : text;
    }
    if (isNumber(value) || value.userType() == QMetaType::Bool) {
        return value.toString();
    }
    return QString();
}

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant value = read(key);
    if (value.userType() == QMetaType::QString) {
        return TextValue::boolValue(value.toString());
    }
    if (value.userType() == QMetaType::Bool) {
        return value.toBool();
    }
    if (isNumber(value)) {
        return value.toDouble() != 0;
    }
    return false;
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    const QVariant value = read(key);
    if (value.userType() == QMetaType::QString) {
        const QString text = value.toString();
        // This is what setBool() stores; integerValue() would read it as 0. "false" needs no case,
        // as it gives 0 anyway.
        if (text == QLatin1String("true")) {
            return 1;
        }
        return TextValue::integerValue(text);
    }
    if (value.userType() == QMetaType::Bool) {
        return value.toBool() ? 1 : 0;
    }
    if (isNumber(value)) {
        return value.toLongLong();
    }
    return 0;
}

void UserDefaults::setBool(bool value, const QString& key) {
    write(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void UserDefaults::setString(const QString& value, const QString& key) {
    write(key, value.isNull() ? QVariant() : QVariant(value));
}

void UserDefaults::setInteger(qint64 value, const QString& key) {
    // Decimal text keeps the full qint64 range, which integerValue() reads back exactly.
    write(key, QString::number(value));
}

void UserDefaults::setObject(const QVariant& value, const QString& key) {
    write(key, value);
}

void UserDefaults::removeObjectForKey(const QString& key) {
    write(key, QVariant());
}

void UserDefaults::removePersistentDomain(const QString& domainName) {
    const QString path = filePathForDomain(domainName);
    if (path.isEmpty()) {
        return;
    }
    {
        // The inner block destroys the settings object before the file is removed, so it cannot
        // write to the file afterwards.
        QSettings settings(path, QSettings::IniFormat);
        settings.clear();
        settings.sync();
    }
    QFile::remove(path);
}

} // namespace platform
