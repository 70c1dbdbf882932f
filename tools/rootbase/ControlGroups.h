#pragma once

#include "Hierarchies.h"
#include "OwnedFd.h"

#include <string>
#include <sys/types.h>

namespace rootbase {

// This process's control groups, out of its caller's reach. sudo leaves a
// root program in the caller's groups; on a desktop that is a cgroup v2
// subtree delegated to the caller, who could freeze it (and so whatever lock
// it holds), kill it, or starve it through the group's limits. So the
// program moves into a group directly below the root of the unified
// hierarchy (root's, 0755: its own, removed at its end, or the shared one of
// the processes that serve the whole machine), and in each v1 hierarchy
// where others may write its group (and always in the v1 freezer one) to the
// root. Then every group it is in, in every hierarchy of this view, and each
// above it, must be root's alone: the folder and every file but the harmless
// one. The system's limits are taken first (SystemLimits), so that a low
// limit of the caller's cannot make the move fail.
class ControlGroups {
public:
    // The shared group of the processes that serve or restore the whole
    // machine (a cleanup guard, a restarted DHCP client); it stays when empty.
    static const char* const SystemGroup;

    enum class State {
        OutOfReach,  // only root may write any group it is in
        NoHierarchy, // no control group hierarchy is mounted in this view
        Reachable,   // others may write one of its groups, or a step failed
    };
    struct Verdict {
        State state = State::Reachable;
        std::string reason; // one line; empty when out of reach
    };

    // A group of its own, PREFIX-PID, removed again by leave().
    static ControlGroups own(const std::string& prefix);
    // The shared group NAME, made when missing and kept.
    static ControlGroups shared(const std::string& name);

    ~ControlGroups() { leave(); }
    ControlGroups(const ControlGroups&) = delete;
    ControlGroups& operator=(const ControlGroups&) = delete;

    // Moves this process as told above, then checks where it is.
    Verdict enter();
    // Finds the hierarchies of this process in this view; false with the
    // verdict when they cannot be read or none is mounted.
    static bool find(Hierarchies& hierarchies, Verdict& verdict);
    // Makes the shared group NAME below the unified root unless it is there
    // already; empty, else why not.
    static std::string makeShared(const Hierarchies::Hierarchy& unified, const std::string& name);
    // In a v1 hierarchy: whether a process in this process's group must go to
    // the hierarchy's root to be out of reach. Always in the freezer one (its
    // root cannot be frozen), elsewhere where others may write the group.
    static bool leavesForRoot(const Hierarchies::Hierarchy& hierarchy);

    // Moves this process back to the unified root and removes its own group,
    // unless something it started lives on there.
    void leave();
    // Moves a child of this process that was left behind (one that did not
    // end) from its own group to the unified root, so that the group can go.
    // The child must not have been reaped: its id is still its.
    void release(pid_t child);

private:
    ControlGroups(const std::string& name, bool own)
        : m_name(name)
        , m_own(own) {}
    // Makes (or opens) the group below the unified root and moves there;
    // empty once this process is in it, else why not.
    std::string enterUnified(const Hierarchies::Hierarchy& unified);
    std::string enterLegacyRoot(const Hierarchies::Hierarchy& hierarchy);
    // Why the group where it is now is not where it went, or may be written
    // by others; empty when all is well.
    std::string check(const Hierarchies::Hierarchy& hierarchy) const;

    std::string m_name; // the prefix of an own group; the shared group's name
    bool m_own = false;
    Hierarchies m_hierarchies;
    OwnedFd m_unifiedRoot; // while this process is in its own group
    std::string m_entered; // the own group's name once made
};

} // namespace rootbase
