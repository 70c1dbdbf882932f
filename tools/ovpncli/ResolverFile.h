#pragma once

#include "DnsBackup.h"
#include "DnsSettings.h"

#include <QByteArray>
#include <QString>

// /etc/resolv.conf where no resolver service manages it: the VPN's servers
// go in while the tunnel is up, and the old file, byte for byte (or the old
// symbolic link), comes back afterwards.
class ResolverFile {
public:
    static constexpr qint64 kMaxSize = 64 * 1024;

    // The file for the VPN: its name servers, its search domains (the old
    // ones when it pushed none) and the old "options" lines.
    static QByteArray render(const DnsSettings& settings, const QByteArray& previous);

    // What is at path now, as a backup of the file method.
    static bool capture(const QString& path, DnsBackup* backup, QString* error);
    // Writes content at path. A regular file is rewritten in place (it may be
    // a bind mount, and its owner and mode stay); a link or nothing is
    // replaced by a new file.
    static bool write(const QString& path, const QByteArray& content, const DnsBackup& before,
                      QString* error);
    // Puts back what the backup holds, but only while path still holds what
    // ovpncli wrote: a file that another program has changed since is left
    // as it is (false, with the reason).
    static bool restore(const QString& path, const DnsBackup& backup, QString* error);
};
