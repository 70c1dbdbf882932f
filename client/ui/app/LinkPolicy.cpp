/*
 * Decides by text and URL checks alone, keeping no state: openableLink accepts or refuses a link,
 * and postUninstallLine builds its record from a link that postUninstallField has vetted.
 */
#include "LinkPolicy.h"

#include <QHostAddress>

const QString LinkPolicy::EmptyLink = QStringLiteral("<empty>");

bool LinkPolicy::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl LinkPolicy::openableLink(const QString& link) {
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return QUrl();
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return url;
    }
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host())) {
        return url;
    }
    return QUrl();
}

QString LinkPolicy::postUninstallField(const QString& link) {
    if (link.isEmpty()) {
        return EmptyLink;
    }
    for (const QChar c : link) {
        if (c == QLatin1Char(',') || c.isSpace() || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format) {
            return EmptyLink;
        }
    }
    return link;
}

QString LinkPolicy::postUninstallLine(const QString& link, const QString& deviceId,
                                      const QString& version) {
    // The three-argument arg fills all markers in one pass, so a %20 inside the link stays as it
    // is and is not taken for a marker.
    return QStringLiteral("%1,%2,%3").arg(postUninstallField(link), deviceId, version);
}
