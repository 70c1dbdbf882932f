#pragma once

#include "ProcessIdentity.h"

#include <string>

// What ovpncli changed in the system's DNS settings and what was there
// before, kept in a root-only file while the change lasts, so that whoever
// ends up cleaning (ovpncli itself, its guard, the next ovpncli) can put back
// exactly the old state.
struct DnsBackup {
    enum class Method { File, Resolved };
    // What /etc/resolv.conf was before: a file, a symbolic link, nothing.
    enum class Kind { RegularFile, SymbolicLink, Absent };

    // The ovpncli that made the change; a start of 0 stands for one recorded
    // without it (an earlier version's record).
    ProcessIdentity owner;
    Method method = Method::File;
    Kind kind = Kind::Absent;
    unsigned mode = 0644;
    unsigned uid = 0;
    unsigned gid = 0;
    std::string previous; // the old content, or the old link's target
    std::string written;  // what ovpncli wrote in its place
    std::string device;   // the link systemd-resolved was told about

    std::string serialize() const;
    // False for anything that is not a complete record.
    static bool parse(const std::string& text, DnsBackup* backup);

    static std::string toBase64(const std::string& data);
    static bool fromBase64(const std::string& text, std::string* data);
};
