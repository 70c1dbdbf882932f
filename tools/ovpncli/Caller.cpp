/*
 * Works out which user a run acts for: the real IDs, or under root with SUDO_UID set, the two sudo
 * variables. If either of those is unreadable, the result keeps its invalid IDs and no groups.
 * Supplementary groups are looked up only when needsDrop is set.
 */
#include "Caller.h"

#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {
constexpr int kMaxGroups = 1024;
}

bool Caller::parseId(const char* text, unsigned* id) {
    // strtoul alone would skip blanks and accept a sign, so the first character must be a digit.
    if (!text || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || !end || *end != '\0' || value >= static_cast<unsigned long>(uid_t(-1)))
        return false;
    *id = static_cast<unsigned>(value);
    return true;
}

Caller Caller::current() {
    Caller caller;
    if (::geteuid() != 0 || !std::getenv("SUDO_UID")) {
        caller.uid = ::getuid();
        caller.gid = ::getgid();
        caller.needsDrop = caller.uid != ::geteuid();
    } else {
        unsigned uid = 0, gid = 0;
        // Unreadable: a caller that owns no file and can read none.
        if (!parseId(std::getenv("SUDO_UID"), &uid) || !parseId(std::getenv("SUDO_GID"), &gid))
            return caller;
        caller.uid = uid;
        caller.gid = gid;
        caller.needsDrop = uid != 0;
    }
    caller.groups = {caller.gid};
    if (!caller.needsDrop)
        return caller;
    const struct passwd* account = ::getpwuid(caller.uid);
    if (account) {
        std::vector<gid_t> groups(kMaxGroups);
        int count = kMaxGroups;
        // Fails when the user has over 1024 groups; the list then stays at the primary group
        // alone.
        if (::getgrouplist(account->pw_name, caller.gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<size_t>(count));
            caller.groups = groups;
        }
    }
    return caller;
}
