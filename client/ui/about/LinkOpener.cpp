#include "LinkOpener.h"

#include "Log.h"

#include <QDesktopServices>
#include <QHostAddress>

bool LinkOpener::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl LinkOpener::openableUrl(const QString& link) {
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return QUrl();
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") ||
        (scheme == QLatin1String("http") && isLoopbackHost(url.host()))) {
        return url;
    }
    return QUrl();
}

bool LinkOpener::open(const QString& link, const QString& component) {
    const QUrl url = openableUrl(link);
    if (!url.isValid()) {
        platform::Log::plain(QStringLiteral("|%1| Link not opened: %2")
                                 .arg(component, link.trimmed().isEmpty()
                                                     ? QStringLiteral("none configured")
                                                     : QStringLiteral("not an https link")));
        return false;
    }
    if (!QDesktopServices::openUrl(url)) {
        platform::Log::plain(
            QStringLiteral("|%1| Link not opened: the desktop could not open it").arg(component));
        return false;
    }
    return true;
}
