#pragma once

#include <QString>
#include <QUrl>

// What the client does with links that come from the backend: which it opens
// in the user's browser, and which it writes into the post-uninstall file.
class LinkPolicy {
public:
    static const QString EmptyLink; // "<empty>"

    // The link as a URL to open: https to any host, http only to this machine
    // (loopback); anything else (other schemes, no host, user info, not a URL)
    // gives an invalid URL and is not opened.
    static QUrl openableLink(const QString& link);
    static bool isLoopbackHost(const QString& host);

    // The link as the post-uninstall file holds it: EmptyLink when it is null,
    // empty, or holds a comma, a blank or a control character, which would
    // change how the file's comma-separated fields are read.
    static QString postUninstallField(const QString& link);
    // "<link>,<device identifier>,<version>", one line without a line end.
    static QString postUninstallLine(const QString& link, const QString& deviceId,
                                     const QString& version);
};
