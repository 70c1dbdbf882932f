#pragma once

#include <QString>

// Values fixed when the client is built.
class ZRConfig {
public:
    static QString labelName() { return QStringLiteral("VPN by Calvenor"); }
    static QString labelID() { return QStringLiteral("20017"); }
    static QString appName() { return QStringLiteral("VPN by Calvenor"); }
    static QString appBundleID() { return QStringLiteral("vaz.urozereder.udu.vav"); }
    static QString appDomainError() { return QStringLiteral("vaz.urozereder.udu.vav.ErrorDomain"); }
    static int appHttpDefaultTimeout() { return 60; }
    static int identityServiceVersion() { return 2; }
    // The API host of the build setting VPN_IDENTITY_SERVICE_HOST.
    static QString identityServiceHost();
    // The same host wrapped in double quotes; users cut the first and last character.
    static QString identityServiceAPI();
};

// Writes a printf-style message as one plain log line.
void ZRLog(const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);

// "<ZRConfig>={" followed by every constant, one per line, and "\n}.".
QString ZRConfigDescription();
