/*
 * Readies in the parent what a forked child needs to change its limits and groups, lets the child
 * carry it out with bare system calls, and turns its failures into text. The order is prepare
 * before the fork, applyInChild in the child, outcome in the parent. m_moves and m_destinations
 * grow in step, so one index names the descriptor, the failure byte and the text.
 */
#include "ChildPlacement.h"

#include "ControlGroupRules.h"
#include "Hierarchies.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rootbase {

namespace {

using Hierarchy = Hierarchies::Hierarchy;

// The child's failures, one byte each: move i as i, a limit as kLimit + its
// index.
constexpr unsigned char kLimit = 128;

OwnedFd openProcs(int group) {
    return OwnedFd(::openat(group, "cgroup.procs", O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
}

} // namespace

ControlGroups::Verdict ChildPlacement::prepare(const std::string& group) {
    using State = ControlGroups::State;
    ControlGroups::Verdict verdict;
    std::string problem;
    m_limits.read(problem);
    int ends[2];
    // Close-on-exec keeps the pipe out of the program the child runs, and non-blocking keeps
    // either side from waiting on the other. If no pipe can be made, the steps are still tried but
    // their failures go unreported.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_reportRead.reset(ends[0]);
        m_reportWrite.reset(ends[1]);
    }
    Hierarchies hierarchies;
    if (!ControlGroups::find(hierarchies, verdict)) {
        return verdict;
    }
    for (const Hierarchy& hierarchy : hierarchies.all()) {
        if (!hierarchy.mounted()) {
            continue;
        }
        const int root = hierarchy.root.get();
        std::string path = hierarchy.path();
        OwnedFd procs;
        if (hierarchy.membership.unified()) {
            path = "/" + group;
            const std::string unmade = ControlGroups::makeShared(hierarchy, group);
            if (!unmade.empty()) {
                problem = unmade;
            } else {
                const OwnedFd folder(
                    ::openat(root, group.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                procs = folder.valid() ? openProcs(folder.get()) : OwnedFd();
            }
        } else if (ControlGroups::leavesForRoot(hierarchy)) {
            path = "/";
            procs = openProcs(root);
        } else {
            path.clear(); // the child stays in this process's group
        }
        if (!path.empty() && !procs.valid() && problem.empty()) {
            problem = "cannot open " + hierarchy.where(path) + ": " + std::strerror(errno);
        }
        // Both lists are extended here together; a push to only one would make outcome name the
        // wrong group.
        if (procs.valid()) {
            m_moves.push_back(std::move(procs));
            m_destinations.push_back(hierarchy.where(path));
        }
        // What is checked is the group the child will end up in: its destination, or the present
        // group where path was cleared. An earlier problem skips the check, as the verdict is
        // already Reachable.
        if (problem.empty()) {
            problem =
                Hierarchies::writableByOthers(hierarchy, path.empty() ? hierarchy.path() : path);
        }
    }
    verdict.reason = problem;
    verdict.state = problem.empty() ? State::OutOfReach : State::Reachable;
    return verdict;
}

void ChildPlacement::applyInChild() const noexcept {
    const int report = m_reportWrite.get();
    const int lower = m_limits.applyInChild();
    if (lower >= 0 && report >= 0) {
        const unsigned char failed = static_cast<unsigned char>(kLimit + lower);
        (void)!::write(report, &failed, 1);
    }
    // Indexes stop at 127, since bytes from 128 up stand for limits. Writing "0" to cgroup.procs
    // moves the writing process itself, so this must run in the child and needs no pid.
    for (size_t i = 0; i < m_moves.size() && i < kLimit; ++i) {
        if (::write(m_moves[i].get(), "0", 1) != 1 && report >= 0) {
            const unsigned char failed = static_cast<unsigned char>(i);
            (void)!::write(report, &failed, 1);
        }
    }
}

std::string ChildPlacement::outcome() {
    m_reportWrite.reset();
    // The descriptors for the moves are dropped, but m_destinations must stay, as the bytes read
    // below index it.
    m_moves.clear();
    std::string said;
    unsigned char failed[64];
    // This read does not wait: if the child has not finished its steps, failures can be missed and
    // the empty text looks like success.
    const ssize_t n = m_reportRead.valid() ? ::read(m_reportRead.get(), failed, sizeof failed) : 0;
    for (ssize_t i = 0; i < n; ++i) {
        if (!said.empty()) {
            said += "; ";
        }
        // A byte of 135 is limit 135 - 128 = 7; a byte of 3 is the move to m_destinations[3].
        if (failed[i] >= kLimit) {
            said += "it kept the caller's limit of " + SystemLimits::nameOf(failed[i] - kLimit) +
                    ", below the system's";
        } else if (failed[i] < m_destinations.size()) {
            said += "it could not move to " + m_destinations[failed[i]];
        }
    }
    m_reportRead.reset();
    return said;
}

} // namespace rootbase
