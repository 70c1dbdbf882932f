/*
 * Pairs this process's memberships with the mounts that reach them, and finds out who may write
 * the groups. find() makes one entry for each membership and opens its mount; an entry that no
 * mount reaches stays, with an invalid root. refresh() replaces only the memberships and keeps the
 * opened roots, so it needs an earlier find(). writableByOthers() walks down from such a root by
 * descriptors, gathers owners and modes at each level, and leaves the judgement to
 * ControlGroupRules.
 */
#include "Hierarchies.h"

#include "LineReader.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace rootbase {

namespace {

// In bytes. A longer /proc/self/cgroup makes readGroups() fail, so that no decision rests on a
// part of it.
constexpr size_t kCgroupLimit = 65536;

using Rules = ControlGroupRules;

bool readGroups(std::vector<Rules::Membership>& memberships, std::string& error) {
    const OwnedFd file(::open("/proc/self/cgroup", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    std::string text;
    if (!file.valid() || !OwnedFd::readBounded(file.get(), kCgroupLimit, text)) {
        error = "cannot read /proc/self/cgroup";
        return false;
    }
    if (!Rules::parseMemberships(text, memberships)) {
        error = "/proc/self/cgroup holds a line that is not one";
        return false;
    }
    return true;
}

// The mounts of control group hierarchies in this view, in the order the
// kernel lists them.
bool readMounts(std::vector<Rules::Mount>& mounts, std::string& error) {
    const OwnedFd file(::open("/proc/self/mountinfo", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        error = "cannot read /proc/self/mountinfo";
        return false;
    }
    LineReader lines(file.get());
    std::string line;
    while (lines.next(line)) {
        Rules::Mount mount;
        // A line that does not parse is passed over like a mount of another file system, while in
        // readGroups() one bad line fails the whole read.
        if (Rules::parseMount(line, mount) && Rules::isControlGroupMount(mount)) {
            mounts.push_back(mount);
        }
    }
    // next() returns false at the end and on an error alike; without this a table cut short would
    // pass for the whole one.
    if (lines.failed()) {
        error = "cannot read /proc/self/mountinfo";
        return false;
    }
    return true;
}

// The mount point's folder; invalid unless it holds that kind of file system.
OwnedFd openMount(const std::string& point, bool unified) {
    OwnedFd folder(::open(point.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statfs system {};
    const long magic = unified ? CGROUP2_SUPER_MAGIC : CGROUP_SUPER_MAGIC;
    // The check is on the opened descriptor, not the path, so the folder that was checked is the
    // one used later. The magic number also tells a v1 mount from a cgroup2 one.
    if (!folder.valid() || fstatfs(folder.get(), &system) != 0 || system.f_type != magic) {
        return OwnedFd();
    }
    return folder;
}

// "/" and "a" give "/a", "/a" and "b" give "/a/b"; an empty folder gives the bare name.
std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folder and each file of one group; false with the reason when they
// cannot be read.
bool addEntries(int group, const std::string& name, std::vector<Rules::Entry>& entries,
                std::string& error) {
    struct stat status {};
    if (fstat(group, &status) != 0) {
        error = "cannot check " + name;
        return false;
    }
    entries.push_back({name, std::string(), status.st_uid, status.st_mode});
    // A descriptor of its own for the listing: closedir() closes the one that fdopendir() took,
    // while the caller goes on using `group`.
    const int listed = ::openat(group, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listed < 0 ? nullptr : fdopendir(listed);
    if (!folder) {
        // fdopendir() takes the descriptor over only when it succeeds.
        if (listed >= 0) {
            ::close(listed);
        }
        error = "cannot list " + name;
        return false;
    }
    bool read = true;
    while (const dirent* entry = readdir(folder)) {
        const std::string file = entry->d_name;
        if (file == "." || file == "..") {
            continue;
        }
        if (fstatat(group, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue; // gone meanwhile (a child group removed)
            }
            error = "cannot check " + joined(name, file);
            // Leaves the loop rather than the function, so that closedir() still runs.
            read = false;
            break;
        }
        // Groups below are not this process's.
        if (!S_ISDIR(status.st_mode)) {
            entries.push_back({joined(name, file), file, status.st_uid, status.st_mode});
        }
    }
    closedir(folder);
    return read;
}

} // namespace

std::string Hierarchies::Hierarchy::where(const std::string& path) const {
    // With the mount point /sys/fs/cgroup, "/a" becomes "/sys/fs/cgroup/a" and "/" just the mount
    // point, each followed by the label in brackets.
    return point + (path == "/" ? std::string() : path) + " (" + membership.label() + ")";
}

bool Hierarchies::find(std::string& error) {
    m_hierarchies.clear();
    std::vector<Rules::Membership> memberships;
    std::vector<Rules::Mount> mounts;
    if (!readGroups(memberships, error) || !readMounts(mounts, error)) {
        return false;
    }
    for (const Rules::Membership& membership : memberships) {
        Hierarchy hierarchy;
        hierarchy.membership = membership;
        const int mount = Rules::reachingMount(mounts, membership);
        if (mount >= 0) {
            hierarchy.root = openMount(mounts[size_t(mount)].point, membership.unified());
        }
        if (hierarchy.root.valid()) {
            // Filled in only once the folder is open, so an entry that is not mounted has neither
            // point nor mount root.
            hierarchy.point = mounts[size_t(mount)].point;
            hierarchy.mountRoot = mounts[size_t(mount)].root;
        }
        m_hierarchies.push_back(std::move(hierarchy));
    }
    return true;
}

bool Hierarchies::refresh(std::string& error) {
    std::vector<Rules::Membership> memberships;
    if (!readGroups(memberships, error)) {
        return false;
    }
    for (Hierarchy& hierarchy : m_hierarchies) {
        bool seen = false;
        for (const Rules::Membership& membership : memberships) {
            // Matched by id, because the path is just what a move changes.
            if (membership.id == hierarchy.membership.id) {
                hierarchy.membership = membership;
                seen = true;
            }
        }
        // Keeping the old membership would let a stale path be checked as if it were current.
        if (!seen) {
            error = "/proc/self/cgroup no longer names " + hierarchy.membership.label();
            return false;
        }
    }
    return true;
}

bool Hierarchies::anyMounted() const {
    for (const Hierarchy& hierarchy : m_hierarchies) {
        if (hierarchy.mounted()) {
            return true;
        }
    }
    return false;
}

std::string Hierarchies::writableByOthers(const Hierarchy& hierarchy, const std::string& path) {
    // The result must not be empty here: callers read an empty one as out of others' reach.
    if (!Rules::isCleanPath(path)) {
        return "the group " + hierarchy.where(path) + " is out of view";
    }
    const std::vector<std::string> names = Rules::components(path);
    std::vector<Rules::Entry> entries;
    // Opened anew because the walk closes each level as it goes down, and the hierarchy's root
    // must stay open for later calls.
    OwnedFd level(::openat(hierarchy.root.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string walked = "/";
    std::string error;
    // Reads one level more than there are names. For "/a/b", depth 0 reads the mount's root, depth
    // 1 "/a" and depth 2 "/a/b", where depth equals the two names and the walk ends.
    for (size_t depth = 0;; ++depth) {
        const std::string name = hierarchy.point + (walked == "/" ? std::string() : walked);
        if (!level.valid()) {
            return "cannot open the control group " + name;
        }
        if (!addEntries(level.get(), name, entries, error)) {
            return error;
        }
        if (depth == names.size()) {
            break;
        }
        // openat() runs before reset() closes the old level, so the parent is still open when the
        // child is looked up in it.
        level.reset(::openat(level.get(), names[depth].c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        walked = joined(walked, names[depth]);
    }
    const std::string writable = Rules::writableByOthers(entries);
    return writable.empty() ? writable
                            : writable + " (" + hierarchy.membership.label() +
                                  ") may be written by others than root";
}

} // namespace rootbase
