#pragma once

#include "OwnedFd.h"

#include <string>

// The helper's own control group, out of its caller's reach. sudo leaves the
// helper in the caller's groups; on a desktop that is a cgroup v2 subtree
// delegated to the caller, who could freeze it (holding the update's lock and
// dpkg's) or kill it mid-install. So, before anything else, the helper makes
// a group of its own directly below the root of the unified hierarchy (root's,
// 0755), moves itself there (and so all it starts later, dpkg included), and
// checks from /proc/self/cgroup that it is there and that only root may write
// the control files of that group and of every group above it. Where the v1
// freezer hierarchy is mounted, it also moves to that hierarchy's root, which
// cannot be frozen.
class ControlGroup {
public:
    ControlGroup() = default;
    ~ControlGroup() { leave(); }
    ControlGroup(const ControlGroup&) = delete;
    ControlGroup& operator=(const ControlGroup&) = delete;

    // Moves this process as told above. Empty when it is out of the caller's
    // reach; else why the caller's groups may still hold it (one line).
    std::string enter();
    // Moves this process to the root of the unified hierarchy and removes its
    // own group, unless something it started lives on there.
    void leave();

private:
    // Why the own group could not be had; empty once this process is in it.
    std::string enterUnified(const std::string& mountinfo);
    std::string enterFreezerRoot(const std::string& mountinfo);
    // Why someone other than root may write the group at `path` (the one
    // this process is in) or one above it; empty when only root may.
    std::string reachable(const std::string& path) const;

    OwnedFd m_root; // the unified hierarchy's root
    std::string m_name;
};
