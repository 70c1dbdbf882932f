#include "ZRVPNConfigFiles.h"

const QString ZRVPNConfigFiles::CredentialsFileName = QStringLiteral("auth.txt");
const QString ZRVPNConfigFiles::PidFileName = QStringLiteral("VPN by Calvenor.pid");
const QString ZRVPNConfigFiles::StateFileName = QStringLiteral("openvpn.state");

namespace {
const QString kConfigPrefix = QStringLiteral("ZR_VPN_");
const QString kConfigSuffix = QStringLiteral(".ovpn");
const QString kAuthDirective = QStringLiteral("auth-user-pass");

QString quotedForConfig(const QString& path) {
    bool special = false;
    for (const QChar c : path) {
        if (c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\\') ||
            c == QLatin1Char('\'')) {
            special = true;
            break;
        }
    }
    if (!special) {
        return path;
    }
    QString escaped = path;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
} // namespace

QString ZRVPNConfigFiles::configFileName(const QString& countryName) {
    QString safe = countryName;
    for (QChar& c : safe) {
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control) {
            c = QLatin1Char('_');
        }
    }
    return kConfigPrefix + safe + kConfigSuffix;
}

bool ZRVPNConfigFiles::isEngineFileName(const QString& fileName) {
    if (fileName == CredentialsFileName || fileName == PidFileName || fileName == StateFileName) {
        return true;
    }
    return fileName.size() >= kConfigPrefix.size() + kConfigSuffix.size() &&
           fileName.startsWith(kConfigPrefix) && fileName.endsWith(kConfigSuffix);
}

QString ZRVPNConfigFiles::configWithCredentialsPath(const QString& config,
                                                    const QString& credentialsPath) {
    QString result = config;
    result.replace(kAuthDirective,
                   kAuthDirective + QLatin1Char(' ') + quotedForConfig(credentialsPath));
    return result;
}

QByteArray ZRVPNConfigFiles::credentialsContent(const QString& username, const QString& password) {
    return username.toUtf8() + '\n' + password.toUtf8();
}
