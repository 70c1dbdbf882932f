/*
 * Works out which user the program acts for and gives up root in that user's favour.
 * fromEnvironment fills in the ids and groups, heeding sudo's variables only when the real uid is
 * 0, and dropTo applies them to the process. It therefore has to run first; for uid 0 dropTo
 * changes nothing.
 */
#include "Caller.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

bool Caller::parseId(const char* text, unsigned int& id) {
    if (!text || !*text) {
        return false;
    }
    unsigned long value = 0;
    for (const char* c = text; *c; ++c) {
        // Checked before multiplying, so value cannot overflow: 2147483648 gets past this with
        // 214748364 before its last digit and is refused after the loop.
        if (*c < '0' || *c > '9' || value > 0x7fffffffUL / 10) {
            return false;
        }
        value = value * 10 + unsigned(*c - '0');
    }
    if (value > 0x7fffffffUL) {
        return false;
    }
    id = unsigned(value);
    return true;
}

bool Caller::fromEnvironment(Caller& caller, std::string& error) {
    caller.m_uid = getuid();
    caller.m_gid = getgid();
    if (caller.m_uid == 0 && getenv("SUDO_UID")) {
        unsigned int uid = 0;
        unsigned int gid = 0;
        if (!parseId(getenv("SUDO_UID"), uid) || !parseId(getenv("SUDO_GID"), gid)) {
            error = "SUDO_UID and SUDO_GID do not name a user and a group";
            return false;
        }
        caller.m_uid = uid;
        caller.m_gid = gid;
    }
    caller.m_groups.assign(1, caller.m_gid);
    if (caller.m_uid != 0) {
        // The groups of the account, as a login of the user would have them.
        const passwd* account = getpwuid(caller.m_uid);
        if (account) {
            int count = 64;
            std::vector<gid_t> groups(static_cast<size_t>(count));
            while (getgrouplist(account->pw_name, caller.m_gid, groups.data(), &count) < 0 &&
                   count > int(groups.size()) && count < 65536) {
                groups.resize(size_t(count));
            }
            if (count > 0 && count <= int(groups.size())) {
                groups.resize(size_t(count));
                caller.m_groups = groups;
            }
        }
    }
    return true;
}

bool Caller::dropTo() const {
    if (m_uid == 0) {
        return true;
    }
    // The groups go first, since setting them needs the privilege that setresuid gives away.
    if (setgroups(m_groups.size(), m_groups.data()) != 0 || setresgid(m_gid, m_gid, m_gid) != 0 ||
        setresuid(m_uid, m_uid, m_uid) != 0) {
        return false;
    }
    uid_t real = 0;
    uid_t effective = 0;
    uid_t saved = 0;
    if (getresuid(&real, &effective, &saved) != 0 || real != m_uid || effective != m_uid ||
        saved != m_uid) {
        return false;
    }
    // The drop counts only if the way back to root is refused.
    return setresuid(0, 0, 0) != 0 && geteuid() == m_uid;
}
