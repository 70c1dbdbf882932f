#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace rootbase {

// Where a process lives among the control groups, and whether someone other
// than root can freeze, kill, starve or move what lives there, as plain
// decisions on what the kernel prints (/proc/self/mountinfo,
// /proc/self/cgroup) and on the owners and modes of a group's files.
class ControlGroupRules {
public:
    // A line of /proc/self/mountinfo: ID PARENT MAJ:MIN ROOT POINT OPTIONS
    // [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS.
    struct Mount {
        long id = -1;
        unsigned major = 0; // the file system's device
        unsigned minor = 0;
        std::string root;  // the group the mount shows at its point
        std::string point; // where it is mounted
        std::string type;
        std::vector<std::string> options; // the file system's own
    };
    // False when the line is no such line (or its mount point is no path).
    // (The mount table is read here for other callers too.)
    static bool parseMount(const std::string& line, Mount& mount);
    // Whether the mount is one of a control group hierarchy (worth keeping).
    static bool isControlGroupMount(const Mount& mount);

    // A line of /proc/self/cgroup: ID:CONTROLLERS:PATH. The unified (v2)
    // hierarchy is "0::PATH"; a v1 hierarchy names its controllers, or
    // "name=NAME" for one without any.
    struct Membership {
        std::string id;
        std::vector<std::string> controllers;
        std::string path; // clean and absolute
        bool unified() const { return id == "0" && controllers.empty(); }
        bool holds(const std::string& controller) const;
        // "cgroup v2", or "v1 freezer" and the like, for what this program says.
        std::string label() const;
    };
    // Every line; false when one is no such line or its path is not clean.
    static bool parseMemberships(const std::string& procCgroup,
                                 std::vector<Membership>& memberships);

    // Whether the mount is of the membership's hierarchy: cgroup2 for the
    // unified one; for a v1 one, cgroup with each of its controllers (or its
    // name) among the file system's options.
    static bool shows(const Mount& mount, const Membership& membership);
    // Of the mounts, the one that reaches the membership's group and most of
    // the groups above it: a mount of its hierarchy whose root is that group
    // or one above it, the highest; of equal ones the last (not hidden by an
    // earlier one). -1 when no mount of this view reaches the group.
    static int reachingMount(const std::vector<Mount>& mounts, const Membership& membership);
    // The group's path as seen below a mount whose root is `root`: "/a/b"
    // below "/a" is "/b"; empty when the group is not below that root.
    static std::string below(const std::string& root, const std::string& path);
    // The names below the hierarchy's root of a clean absolute path: "/a/b"
    // gives a and b, "/" none.
    static std::vector<std::string> components(const std::string& path);
    static bool isCleanPath(const std::string& path);

    // A group's folder or one of its files; `file` is empty for the folder.
    struct Entry {
        std::string name; // for what this program says
        std::string file;
        uid_t owner;
        mode_t mode;
    };
    static bool onlyRootWrites(uid_t owner, mode_t mode);
    // Files that no writer can harm the group's members through: v1's
    // cgroup.event_control, writable by all by design, only registers for
    // notices. Every other file of a group (cgroup.procs, cgroup.kill,
    // cgroup.freeze, freezer.state, tasks, pids.max, memory.limit_in_bytes,
    // the folder itself ...) lets its writer freeze, kill, starve or move them.
    static bool isHarmless(const std::string& file);
    // The first entry someone other than root may write; empty when none.
    static std::string writableByOthers(const std::vector<Entry>& entries);

    // A group of its own below the root: PREFIX-PID, then PREFIX-PID.1 ...
    // when the name is taken.
    static std::string ownGroupName(const std::string& prefix, pid_t pid, int attempt);
};

} // namespace rootbase
