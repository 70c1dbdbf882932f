#pragma once

#include <QByteArray>

// What ovpncli changed in the system's DNS settings and what was there
// before, kept in a root-only file while the change lasts, so that whoever
// ends up cleaning (ovpncli itself, its guard, the next ovpncli) can put back
// exactly the old state.
struct DnsBackup {
    enum class Method { File, Resolved };
    // What /etc/resolv.conf was before: a file, a symbolic link, nothing.
    enum class Kind { RegularFile, SymbolicLink, Absent };

    qint64 owner = 0; // the ovpncli that made the change
    Method method = Method::File;
    Kind kind = Kind::Absent;
    uint mode = 0644;
    uint uid = 0;
    uint gid = 0;
    QByteArray previous; // the old content, or the old link's target
    QByteArray written;  // what ovpncli wrote in its place
    QByteArray device;   // the link systemd-resolved was told about

    QByteArray serialize() const;
    // False for anything that is not a complete record.
    static bool parse(const QByteArray& text, DnsBackup* backup);
};
