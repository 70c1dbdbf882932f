/*
 * Names the files of an OpenVPN run, recognises them again for removal and builds their text.
 * configWithCredentialsPath passes the credentials path through configArgument first, so a path
 * that cannot be written stops the rewrite before any line changes. Both report failure by a null
 * string, which callers must tell from an empty one.
 */
#include "ZRVPNConfigFiles.h"

#include <QStringList>

const QString ZRVPNConfigFiles::CredentialsFileName = QStringLiteral("auth.txt");
const QString ZRVPNConfigFiles::PidFileName = QStringLiteral("VPN by Calvenor.pid");
const QString ZRVPNConfigFiles::StateFileName = QStringLiteral("openvpn.state");

namespace {
const QString kConfigPrefix = QStringLiteral("ZR_VPN_");
const QString kConfigSuffix = QStringLiteral(".ovpn");
const QString kAuthDirective = QStringLiteral("auth-user-pass");

// The longest path the OpenVPN client takes in its "auth-user-pass" line.
const int kMaxPathLength = 201;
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
    // The shortest match has 7 + 5 = 12 characters, the name made from an empty country name.
    return fileName.size() >= kConfigPrefix.size() + kConfigSuffix.size() &&
           fileName.startsWith(kConfigPrefix) && fileName.endsWith(kConfigSuffix);
}

QString ZRVPNConfigFiles::configArgument(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')) || path.size() > kMaxPathLength) {
        return QString();
    }
    bool blank = false;
    for (const QChar c : path) {
        const ushort u = c.unicode();
        // Tested before the control range, because a tab (0x09) would otherwise be refused.
        if (u == ' ' || u == '\t') {
            blank = true;
        } else if (u < 0x20 || u > 0x7e || u == '"' || u == '\\' || u == '\'' || u == '#' ||
                   u == ';') {
            return QString();
        }
    }
    // Nothing needs escaping inside the quotes, since quotes and backslashes were refused above.
    return blank ? QLatin1Char('"') + path + QLatin1Char('"') : path;
}

QString ZRVPNConfigFiles::configWithCredentialsPath(const QString& config,
                                                    const QString& credentialsPath,
                                                    QString* error) {
    const QString argument = configArgument(credentialsPath);
    if (argument.isNull()) {
        if (error) {
            *error = QStringLiteral("the folder's path cannot be named in an OpenVPN "
                                    "configuration: '%1'")
                         .arg(credentialsPath);
        }
        return QString();
    }
    QStringList lines = config.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        const QString trimmed = line.trimmed();
        // A longer name such as auth-user-pass-verify does not match, as a dash follows instead of
        // a blank. at() stays in range: a line that starts with the directive but is not equal to
        // it is longer.
        const bool directive =
            trimmed == kAuthDirective ||
            (trimmed.startsWith(kAuthDirective) && trimmed.at(kAuthDirective.size()).isSpace());
        if (directive) {
            // The split at line feeds leaves the carriage return on a CRLF line; it is put back so
            // the line ending stays the same.
            const bool crlf = line.endsWith(QLatin1Char('\r'));
            line = kAuthDirective + QLatin1Char(' ') + argument +
                   (crlf ? QStringLiteral("\r") : QString());
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QByteArray ZRVPNConfigFiles::credentialsContent(const QString& username, const QString& password) {
    return username.toUtf8() + '\n' + password.toUtf8();
}
