/*
 * Supplies the configured host in plain and quoted form, a printf-style bridge to the log, and a
 * readable dump of the constants.
 */
#include "ZRConfig.h"

#include "Log.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <cstdarg>

#ifndef VPN_IDENTITY_SERVICE_HOST
// A host given by the build wins; it must be a quoted string literal, because QStringLiteral takes
// nothing else.
#define VPN_IDENTITY_SERVICE_HOST "http://127.0.0.1:18080/"
#endif

QString ZRConfig::identityServiceHost() {
    return QStringLiteral(VPN_IDENTITY_SERVICE_HOST);
}

QString ZRConfig::identityServiceAPI() {
    return QLatin1Char('"') + identityServiceHost() + QLatin1Char('"');
}

void ZRLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formats before va_end, while the argument list is still valid; QString reads a %s argument
    // as UTF-8.
    const QString message = QString::vasprintf(format, args);
    va_end(args);
    platform::Log::plain(message);
}

QString ZRConfigDescription() {
    auto text = [](const QString& value) { return QLatin1Char('\'') + value + QLatin1Char('\''); };
    const QList<QPair<QString, QString>> entries = {
        {QStringLiteral("labelName"), text(ZRConfig::labelName())},
        {QStringLiteral("labelID"), text(ZRConfig::labelID())},
        {QStringLiteral("appName"), text(ZRConfig::appName())},
        {QStringLiteral("appBundleID"), text(ZRConfig::appBundleID())},
        {QStringLiteral("appDomainError"), text(ZRConfig::appDomainError())},
        {QStringLiteral("appHttpDefaultTimeout"),
         QString::number(ZRConfig::appHttpDefaultTimeout())},
        {QStringLiteral("identityServiceVersion"),
         QString::number(ZRConfig::identityServiceVersion())},
        {QStringLiteral("identityServiceHost"), text(ZRConfig::identityServiceHost())},
        {QStringLiteral("identityServiceAPI"), text(ZRConfig::identityServiceAPI())},
    };
    QStringList lines;
    for (const auto& entry : entries) {
        // Both values go in with one arg call, so a "%2" inside a value is not taken for a
        // placeholder.
        lines << QStringLiteral("\n '%1': %2").arg(entry.first, entry.second);
    }
    // Entries start with their own line break, so the comma ends the line before: "'labelName':
    // '...'," and then the next entry.
    return QStringLiteral("<ZRConfig>={") + lines.join(QLatin1Char(',')) + QStringLiteral("\n}.");
}
