#pragma once

#include "DnsBackup.h"
#include "DnsSettings.h"

#include <string>

// /etc/resolv.conf where no resolver service manages it: the VPN's servers
// go in while the tunnel is up, and the old file, byte for byte (or the old
// symbolic link), comes back afterwards. The file is reached through its
// folder's descriptor, never following a link at its own name.
class ResolverFile {
public:
    static constexpr size_t kMaxSize = 64 * 1024;

    // The file for the VPN: its name servers, its search domains (the old
    // ones when it pushed none) and the old "options" lines.
    static std::string render(const DnsSettings& settings, const std::string& previous);

    // What is at path now, as a backup of the file method.
    static bool capture(const std::string& path, DnsBackup* backup, std::string* error);
    // Writes content at path. A regular file is rewritten in place (it may be
    // a bind mount, and its owner and mode stay); a link or nothing is
    // replaced by a new file.
    static bool write(const std::string& path, const std::string& content, const DnsBackup& before,
                      std::string* error);
    // Puts back what the backup holds, but only while path still holds what
    // ovpncli wrote: a file that another program has changed since is left
    // as it is (false, with the reason).
    static bool restore(const std::string& path, const DnsBackup& backup, std::string* error);
    // The target of the symbolic link at path; false when it is none.
    static bool readLink(const std::string& path, std::string* target);
};
