#pragma once

#include "ControlGroups.h"
#include "OwnedFd.h"
#include "SystemLimits.h"

#include <string>
#include <vector>

namespace rootbase {

// The same way out of the caller's reach for a child this process starts,
// taken by the child between fork and exec: it gets the system's limits and
// moves into the shared group of the processes that serve the whole machine
// (ControlGroups::SystemGroup) and to the root of each v1 hierarchy where
// this process's group is not root's alone, or is the freezer's. Everything
// is made and checked before the fork; the child only calls setrlimit and
// writes to descriptors opened for it.
class ChildPlacement {
public:
    ChildPlacement() = default;
    ChildPlacement(const ChildPlacement&) = delete;
    ChildPlacement& operator=(const ChildPlacement&) = delete;

    // Before the fork: makes (or opens) the group, opens what the child
    // writes to move itself, checks every group the child will be in and
    // each above it, and reads the system's limits. Out of reach, no
    // hierarchy in view, or why the child would still be in reach (it then
    // takes whatever could be prepared).
    ControlGroups::Verdict prepare(const std::string& group = ControlGroups::SystemGroup);
    // In the child, between fork and exec: async-signal-safe.
    void applyInChild() const noexcept;
    // Once the child has run its exec (or failed to): empty when it took
    // every step prepared, else which one it could not.
    std::string outcome();

private:
    SystemLimits m_limits;
    std::vector<OwnedFd> m_moves;            // cgroup.procs of each group to go to
    std::vector<std::string> m_destinations; // each for what this program says
    OwnedFd m_reportRead;
    OwnedFd m_reportWrite; // the child writes a byte for each step it could not take
};

} // namespace rootbase
