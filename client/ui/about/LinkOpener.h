#pragma once

#include <QString>
#include <QUrl>

// Opens the links the screens offer (support, uninstall, agreement, privacy
// policy) in the user's browser through the desktop's URL handling. The links
// come from the configuration or the backend, so only https to any host and
// plain http to this machine (loopback) are opened; any other scheme, a link
// with user info, no host or no URL at all opens nothing.
class LinkOpener {
public:
    // The link as the URL to open; invalid when it may not be opened.
    static QUrl openableUrl(const QString& link);
    static bool isLoopbackHost(const QString& host);

    // Opens the link; false when it was refused or the desktop could not open
    // it. A refusal is logged as "|<component>| ..." without the link itself.
    static bool open(const QString& link, const QString& component);
};
