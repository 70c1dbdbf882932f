#pragma once

#include <sys/types.h>
#include <vector>

// The user on whose behalf ovpncli runs. As root through sudo that is the
// user who called sudo (SUDO_UID and SUDO_GID, which sudo itself sets, and
// that user's groups from the account database); otherwise the real user.
class Caller {
public:
    static Caller current();

    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups;
    // ovpncli has more rights than its caller: the caller's files are read
    // with the caller's rights only.
    bool needsDrop = false;

private:
    static bool parseId(const char* text, unsigned* id);
};
