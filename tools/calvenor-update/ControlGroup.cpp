/*
 * Moves this process into a control group made for it below the cgroup v2 root, and to the root of
 * a v1 freezer hierarchy where one is mounted. Each move is checked by reading /proc/self/cgroup
 * again, and the v2 path is then walked from the root to look at owners and modes. Parsing and
 * permission rules come from ControlGroupRules; this code does the system calls. The open root and
 * the group's name are kept from entering until leave, which needs both to move out and remove the
 * group. Problems travel as text, with an empty string for success.
 */
#include "ControlGroup.h"

#include "ControlGroupRules.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMountinfoLimit = size_t(4) << 20;
constexpr size_t kCgroupLimit = 65536;
// Own names tried: another helper of the same pid in another pid namespace
// may hold the first.
constexpr int kNameAttempts = 16;

bool readProcFile(const char* path, size_t limit, std::string& text) {
    const OwnedFd file(::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return file.valid() && OwnedFd::readBounded(file.get(), limit, text);
}

std::string readOwnGroups(std::string& text) {
    return readProcFile("/proc/self/cgroup", kCgroupLimit, text) ? std::string()
                                                                 : "cannot read /proc/self/cgroup";
}

// A hierarchy's mount point; invalid unless it holds that kind of file system.
OwnedFd openHierarchy(const std::string& point, long magic) {
    OwnedFd folder(::open(point.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statfs system {};
    // Checking the file system's magic on the open descriptor shows that the path taken from
    // mountinfo really leads to a cgroup hierarchy, not to an ordinary folder.
    if (!folder.valid() || fstatfs(folder.get(), &system) != 0 || system.f_type != magic) {
        return OwnedFd();
    }
    return folder;
}

// Moves this process, all its threads, into the group.
bool moveInto(int group) {
    const OwnedFd procs(::openat(group, "cgroup.procs", O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    const std::string pid = std::to_string(getpid());
    return procs.valid() && OwnedFd::writeAll(procs.get(), pid.data(), pid.size());
}

std::string joined(const std::string& folder, const std::string& name) {
    // Keeps the root from giving a double slash: "/" and "a" make "/a", "/a" and "b" make "/a/b".
    return folder == "/" ? folder + name : folder + "/" + name;
}

} // namespace

std::string ControlGroup::enter() {
    std::string mountinfo;
    if (!readProcFile("/proc/self/mountinfo", kMountinfoLimit, mountinfo)) {
        return "cannot read /proc/self/mountinfo";
    }
    const std::string unified = enterUnified(mountinfo);
    // Tried even when the unified part failed, as the two hierarchies are independent; both
    // reasons are then joined on one line.
    const std::string freezer = enterFreezerRoot(mountinfo);
    return unified.empty() || freezer.empty() ? unified + freezer : unified + "; " + freezer;
}

std::string ControlGroup::enterUnified(const std::string& mountinfo) {
    const std::string point = ControlGroupRules::unifiedMount(mountinfo);
    if (point.empty()) {
        return "no cgroup v2 hierarchy is mounted";
    }
    m_root = openHierarchy(point, CGROUP2_SUPER_MAGIC);
    if (!m_root.valid()) {
        return "cannot open the cgroup v2 hierarchy at " + point;
    }
    std::string name;
    // Only a taken name leads to another attempt; any other error would meet the next name as
    // well. An existing group is never adopted, since it may be in use.
    for (int attempt = 0; attempt < kNameAttempts && name.empty(); ++attempt) {
        const std::string candidate = ControlGroupRules::ownGroupName(getpid(), attempt);
        if (mkdirat(m_root.get(), candidate.c_str(), 0755) == 0) {
            name = candidate;
        } else if (errno != EEXIST) {
            return "cannot make a control group in " + point + ": " + std::strerror(errno);
        }
    }
    if (name.empty()) {
        return "every name for a control group of its own is taken in " + point;
    }
    const OwnedFd group(
        ::openat(m_root.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Readable by all like the system's own groups (this program's umask
    // would leave it root's alone).
    if (!group.valid() || fchmod(group.get(), 0755) != 0 || !moveInto(group.get())) {
        // Saved first, because unlinkat may change errno.
        const std::string reason = std::strerror(errno);
        unlinkat(m_root.get(), name.c_str(), AT_REMOVEDIR);
        return "cannot move into the control group " + point + "/" + name + ": " + reason;
    }
    // Set only after the move, so leave does nothing before it. The checks below can still fail,
    // and leave then moves the process out and removes the group all the same.
    m_name = name;
    std::string groups;
    const std::string problem = readOwnGroups(groups);
    if (!problem.empty()) {
        return problem;
    }
    const std::string path = ControlGroupRules::unifiedPath(groups);
    // A successful write is not taken as proof: the kernel's own account must name exactly the new
    // group, directly below the root.
    if (path != "/" + name) {
        return "not in the control group " + point + "/" + name + " after moving there";
    }
    return reachable(path);
}

std::string ControlGroup::enterFreezerRoot(const std::string& mountinfo) {
    const std::string point = ControlGroupRules::legacyMount(mountinfo, "freezer");
    if (point.empty()) {
        return std::string(); // no v1 freezer to leave
    }
    std::string groups;
    std::string problem = readOwnGroups(groups);
    // Nothing to move when already at the root. An empty path, from a missing or unclean line, is
    // not "/" and so goes on to the move.
    if (!problem.empty() || ControlGroupRules::legacyPath(groups, "freezer") == "/") {
        return problem;
    }
    // The root of a v1 freezer hierarchy cannot be frozen.
    const OwnedFd root = openHierarchy(point, CGROUP_SUPER_MAGIC);
    if (!root.valid() || !moveInto(root.get())) {
        return "cannot move to the root of the v1 freezer hierarchy at " + point;
    }
    problem = readOwnGroups(groups);
    if (problem.empty() && ControlGroupRules::legacyPath(groups, "freezer") != "/") {
        problem = "not at the root of the v1 freezer hierarchy after moving there";
    }
    return problem;
}

std::string ControlGroup::reachable(const std::string& path) const {
    const std::vector<std::string> names = ControlGroupRules::components(path);
    std::vector<ControlGroupRules::Entry> entries;
    // Opens the root anew, so that resetting level during the walk does not close m_root, which
    // leave still needs.
    OwnedFd level(::openat(m_root.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string walked = "/";
    // Checks each level before going down. For "/a" there is one name: depth 0 looks at the root,
    // depth 1 at the group, and the walk ends there.
    for (size_t depth = 0;; ++depth) {
        struct stat status {};
        if (!level.valid() || fstat(level.get(), &status) != 0) {
            return "cannot open the control group " + walked;
        }
        entries.push_back({walked, status.st_uid, status.st_mode});
        for (const std::string& file : ControlGroupRules::controlFiles()) {
            // A missing file is no problem, since not every group has them all: the root has no
            // cgroup.freeze, for example. Other errors stop the check rather than let a file pass
            // unseen.
            if (fstatat(level.get(), file.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                entries.push_back({joined(walked, file), status.st_uid, status.st_mode});
            } else if (errno != ENOENT) {
                return "cannot check " + joined(walked, file);
            }
        }
        if (depth == names.size()) {
            break;
        }
        // The next folder is opened relative to the current one before reset closes it.
        level.reset(::openat(level.get(), names[depth].c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        walked = joined(walked, names[depth]);
    }
    const std::string writable = ControlGroupRules::writableByOthers(entries);
    return writable.empty() ? writable : writable + " may be written by others than root";
}

void ControlGroup::leave() {
    if (m_name.empty()) {
        return;
    }
    // A group can only go once empty; what dpkg started and left running
    // keeps it.
    if (moveInto(m_root.get())) {
        unlinkat(m_root.get(), m_name.c_str(), AT_REMOVEDIR);
    }
    // Makes a second call, such as the destructor's after an explicit leave, do nothing.
    m_name.clear();
}
