#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The user who asked for the update: the one sudo names (SUDO_UID, SUDO_GID)
// when sudo made this program root, else the real user. Its files are read
// with its own rights only.
class Caller {
public:
    // From this process's credentials and, when run as root, sudo's variables.
    // False (with the reason) when sudo's variables do not hold plain ids.
    static bool fromEnvironment(Caller& caller, std::string& error);

    // Takes on the caller's user, group and supplementary groups for good
    // (real, effective and saved ids); false when any step fails or root could
    // be regained. For a child process only.
    bool dropTo() const;

    // A decimal id as sudo writes it: digits only, no sign, below 2^31.
    static bool parseId(const char* text, unsigned int& id);

private:
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    std::vector<gid_t> m_groups;
};
