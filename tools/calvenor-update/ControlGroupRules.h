#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Where this process lives among the control groups, and whether someone other
// than root can freeze, kill or move what lives there, as plain decisions on
// what the kernel prints (/proc/self/mountinfo, /proc/self/cgroup) and on the
// owners and modes of a group's files.
class ControlGroupRules {
public:
    // The files through which whoever may write them freezes, kills or moves
    // the members of a group, or gives its subtree away: cgroup.freeze,
    // cgroup.kill, cgroup.procs, cgroup.subtree_control, cgroup.threads.
    static const std::vector<std::string>& controlFiles();

    // The mount point of the unified (v2) hierarchy, mounted from its root;
    // empty when there is none. Of several, the last (the one not hidden).
    static std::string unifiedMount(const std::string& mountinfo);
    // The same for the v1 hierarchy that holds `controller` ("freezer").
    static std::string legacyMount(const std::string& mountinfo, const std::string& controller);

    // This process's group in the unified hierarchy: the path of the "0::"
    // line; empty when there is none or it is no clean absolute path.
    static std::string unifiedPath(const std::string& procCgroup);
    // Its group in the v1 hierarchy that holds `controller`.
    static std::string legacyPath(const std::string& procCgroup, const std::string& controller);

    // The names below the hierarchy's root of a clean absolute path: "/a/b"
    // gives a and b, "/" none.
    static std::vector<std::string> components(const std::string& path);

    // What someone other than root may write: a file or folder not owned by
    // root, or writable by its group or others.
    struct Entry {
        std::string name;
        uid_t owner;
        mode_t mode;
    };
    static bool onlyRootWrites(uid_t owner, mode_t mode);
    // The first entry someone other than root may write; empty when none.
    static std::string writableByOthers(const std::vector<Entry>& entries);

    // The name of the helper's own group below the root: calvenor-update-PID,
    // then calvenor-update-PID.1 ... when the name is taken.
    static std::string ownGroupName(pid_t pid, int attempt);
};
