/*
 * Moves the calling process out of groups that others may write, then checks the result. enter()
 * finds the hierarchies, moves this process in the mounted ones where that is needed, reads the
 * memberships again and checks each group up to its mount's root. The verdict starts as Reachable
 * and becomes OutOfReach only after the last check, so a step that fails on the way needs no more
 * than its reason. For an own group, m_entered and m_unifiedRoot carry what leave() needs to undo
 * the move.
 */
#include "ControlGroups.h"

#include "ControlGroupRules.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rootbase {

namespace {

// Own names tried: another program of the same pid in another pid namespace
// may hold the first.
constexpr int kNameAttempts = 16;

using Rules = ControlGroupRules;
using Hierarchy = Hierarchies::Hierarchy;

// Writes a process id ("0": the writer itself) to the group's cgroup.procs,
// which moves that whole process.
bool moveInto(int group, const std::string& pid) {
    const OwnedFd procs(::openat(group, "cgroup.procs", O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    return procs.valid() && OwnedFd::writeAll(procs.get(), pid.data(), pid.size());
}

std::string errnoText() {
    return std::strerror(errno);
}

} // namespace

const char* const ControlGroups::SystemGroup = "calvenor-system";

ControlGroups ControlGroups::own(const std::string& prefix) {
    return ControlGroups(prefix, true);
}

ControlGroups ControlGroups::shared(const std::string& name) {
    return ControlGroups(name, false);
}

bool ControlGroups::find(Hierarchies& hierarchies, Verdict& verdict) {
    if (!hierarchies.find(verdict.reason)) {
        verdict.state = State::Reachable;
        return false;
    }
    // Hierarchies without a usable mount stay in the list, so a list that is not empty does not
    // settle this.
    if (!hierarchies.anyMounted()) {
        verdict.state = State::NoHierarchy;
        verdict.reason = "no control group hierarchy is mounted here";
        return false;
    }
    return true;
}

ControlGroups::Verdict ControlGroups::enter() {
    Verdict verdict;
    if (!find(m_hierarchies, verdict)) {
        return verdict;
    }
    for (const Hierarchy& hierarchy : m_hierarchies.all()) {
        if (!hierarchy.mounted()) {
            continue;
        }
        // An empty reason means success here, in both kinds of move.
        verdict.reason =
            hierarchy.membership.unified() ? enterUnified(hierarchy) : enterLegacyRoot(hierarchy);
        if (!verdict.reason.empty()) {
            return verdict;
        }
    }
    // The stored paths still date from before the moves; check() would judge the old groups
    // without this.
    if (!m_hierarchies.refresh(verdict.reason)) {
        return verdict;
    }
    for (const Hierarchy& hierarchy : m_hierarchies.all()) {
        if (!hierarchy.mounted()) {
            continue;
        }
        verdict.reason = check(hierarchy);
        if (!verdict.reason.empty()) {
            return verdict;
        }
    }
    verdict.state = State::OutOfReach;
    return verdict;
}

std::string ControlGroups::enterUnified(const Hierarchy& unified) {
    const int root = unified.root.get();
    std::string name;
    if (m_own) {
        for (int attempt = 0; attempt < kNameAttempts && name.empty(); ++attempt) {
            const std::string candidate = Rules::ownGroupName(m_name, getpid(), attempt);
            // mkdirat fails on a name that exists, so success proves that this process made the
            // group and may remove it later. A taken PREFIX-PID leads on to PREFIX-PID.1; an error
            // other than EEXIST ends the search.
            if (mkdirat(root, candidate.c_str(), 0755) == 0) {
                name = candidate;
            } else if (errno != EEXIST) {
                return "cannot make a control group in " + unified.where("/") + ": " + errnoText();
            }
        }
        if (name.empty()) {
            return "every name for a control group of its own is taken in " + unified.where("/");
        }
    } else {
        name = m_name;
        const std::string problem = makeShared(unified, name);
        if (!problem.empty()) {
            return problem;
        }
    }
    const OwnedFd group(
        ::openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Readable by all like the system's own groups (a umask of 077 would
    // leave an own group root's alone). A shared one stays as it is: the
    // check tells when it is not safe.
    const bool ready = group.valid() && (!m_own || fchmod(group.get(), 0755) == 0);
    if (!ready || !moveInto(group.get(), "0")) {
        // Taken before unlinkat, which may set errno anew.
        const std::string reason = errnoText();
        if (m_own) {
            unlinkat(root, name.c_str(), AT_REMOVEDIR);
        }
        return "cannot move into the control group " + unified.where("/" + name) + ": " + reason;
    }
    // Only an own group is recorded, so leave() and release() do nothing for a shared one.
    if (m_own) {
        m_unifiedRoot.reset(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        m_entered = name;
    }
    return std::string();
}

std::string ControlGroups::makeShared(const Hierarchy& unified, const std::string& name) {
    // A group that is already there counts as made, whatever its owner and mode; enter() learns of
    // those from check().
    if (mkdirat(unified.root.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
        return "cannot make the control group " + unified.where("/" + name) + ": " + errnoText();
    }
    return std::string();
}

bool ControlGroups::leavesForRoot(const Hierarchy& hierarchy) {
    const std::string path = hierarchy.path();
    // The freezer case moves without looking at the files. Elsewhere a group that cannot be read
    // gives a reason too, and so is left as well.
    return path != "/" && (hierarchy.membership.holds("freezer") ||
                           !Hierarchies::writableByOthers(hierarchy, path).empty());
}

std::string ControlGroups::enterLegacyRoot(const Hierarchy& hierarchy) {
    if (!leavesForRoot(hierarchy)) {
        return std::string();
    }
    if (!moveInto(hierarchy.root.get(), "0")) {
        return "cannot move to the root of " + hierarchy.where("/") + ": " + errnoText();
    }
    return std::string();
}

std::string ControlGroups::check(const Hierarchy& hierarchy) const {
    const std::string path = hierarchy.path();
    const std::string target = "/" + (m_own ? m_entered : m_name);
    // Only the unified hierarchy has a fixed target, such as "/PREFIX-PID"; enterLegacyRoot() may
    // rightly have left a v1 group as it was.
    if (hierarchy.membership.unified() && path != target) {
        return "not in the control group " + hierarchy.where(target) + " after moving there";
    }
    return Hierarchies::writableByOthers(hierarchy, path);
}

void ControlGroups::leave() {
    if (m_entered.empty() || !m_unifiedRoot.valid()) {
        return;
    }
    // A group can only go once empty; what this program started and left
    // running keeps it.
    if (moveInto(m_unifiedRoot.get(), "0")) {
        unlinkat(m_unifiedRoot.get(), m_entered.c_str(), AT_REMOVEDIR);
    }
    // Cleared even when the group could not go, so that the destructor's call after an explicit
    // leave() does nothing.
    m_entered.clear();
    m_unifiedRoot.reset();
}

void ControlGroups::release(pid_t child) {
    // An id of 0 in cgroup.procs would move this process and not a child.
    if (m_unifiedRoot.valid() && child > 0) {
        moveInto(m_unifiedRoot.get(), std::to_string(child));
    }
}

} // namespace rootbase
