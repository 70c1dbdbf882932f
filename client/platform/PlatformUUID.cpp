/*
 * Turns the machine id file and an application id into a UUID text that stays the same while both
 * do. The file's path is shared state behind a mutex, and forApplication() reads the file afresh
 * on each call.
 */
#include "PlatformUUID.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <mutex>

namespace platform {

namespace {
std::mutex& pathMutex() {
    static std::mutex m;
    return m;
}
QString& overridePath() {
    static QString path;
    return path;
}
} // namespace

QString PlatformUUID::machineIdPath() {
    std::lock_guard<std::mutex> lock(pathMutex());
    return overridePath().isEmpty() ? QStringLiteral("/etc/machine-id") : overridePath();
}

void PlatformUUID::setMachineIdPath(const QString& path) {
    std::lock_guard<std::mutex> lock(pathMutex());
    overridePath() = path;
}

QString PlatformUUID::forApplication(const QString& applicationId) {
    QFile file(machineIdPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // The final newline goes before the check; the HMAC key is the 32 hex characters as text, not
    // the 16 bytes they spell.
    const QByteArray machineId = file.read(64).trimmed().toLower();
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    if (!pattern.match(QString::fromLatin1(machineId)).hasMatch()) {
        return QString();
    }
    QByteArray digest = QMessageAuthenticationCode::hash(applicationId.toUtf8(), machineId,
                                                         QCryptographicHash::Sha256)
                            .left(16);
    // Sets the version digit: 0xAB becomes 0x8B, so the third group begins with 8.
    digest[6] = char((digest[6] & 0x0f) | 0x80);
    // Sets the variant in the top two bits: 0xFF becomes 0xBF, so the fourth group begins with 8,
    // 9, A or B.
    digest[8] = char((digest[8] & 0x3f) | 0x80);
    const QString hex = QString::fromLatin1(digest.toHex()).toUpper();
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
           QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

} // namespace platform
