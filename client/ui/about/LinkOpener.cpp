/*
 * Passes a link through LinkPolicy and then to the desktop, with a log line for each of the ways
 * it can fail.
 */
#include "LinkOpener.h"

#include "app/LinkPolicy.h"
#include "Log.h"

#include <QDesktopServices>
#include <QUrl>

bool LinkOpener::open(const QString& link, const QString& component) {
    const QUrl url = LinkPolicy::openableLink(link);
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
    // The desktop has taken the link; whether the page loads is not known here.
    return true;
}
