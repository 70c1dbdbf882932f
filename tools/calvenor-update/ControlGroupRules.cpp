/*
 * Holds the decisions about control groups as functions of text and numbers, without touching the
 * system. The text of mountinfo is cut into mounts to find where a hierarchy is mounted, and that
 * of /proc/self/cgroup into lines to find the group this process is in. Both searches take a
 * predicate that tells the v2 hierarchy from a v1 one with a given controller. An empty string
 * stands for no usable answer, so callers must test for it before using a path.
 */
#include "ControlGroupRules.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// Keeps empty parts: "a,,b" gives three, and an empty text gives one empty part. The path check
// relies on this to notice doubled and trailing slashes.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Drops the empty part after the final line end, but keeps empty lines in between.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all = split(text, '\n');
    if (!all.empty() && all.back().empty()) {
        all.pop_back();
    }
    return all;
}

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

// The kernel writes a blank, tab, line end and backslash of a path as \NNN.
std::string unescaped(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // The bound makes sure that three characters follow the backslash; otherwise it is kept as
        // it stands. For "\040" the sum is 0 * 64 + 4 * 8 + 0 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            text +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

struct Mount {
    std::string root;
    std::string point;
    std::string type;
    std::vector<std::string> options; // the file system's own
};

// A line of /proc/self/mountinfo: ID PARENT MAJ:MIN ROOT POINT OPTIONS
// [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS. False when it is not one.
bool parseMount(const std::string& line, Mount& mount) {
    const std::vector<std::string> fields = split(line, ' ');
    // Six fixed fields come first, then any number of optional ones up to the "-".
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") {
        ++separator;
    }
    // Exactly three fields must follow the "-". In "36 35 0:30 / /sys/fs/cgroup rw shared:9 -
    // cgroup2 cgroup2 rw" it is field 7 of 11, and 7 + 4 = 11. A short line, or one without "-",
    // fails here too, before any field is used by its index.
    if (separator + 4 != fields.size()) {
        return false;
    }
    // Unescaped only after the split, or a blank inside a path would cut the field in two.
    mount.root = unescaped(fields[3]);
    mount.point = unescaped(fields[4]);
    mount.type = fields[separator + 1];
    mount.options = split(fields[separator + 3], ',');
    return !mount.point.empty() && mount.point[0] == '/';
}

// Accepts "/" and absolute paths of plain names; "/a/", "/a//b" and "/a/../b" fail, as do control
// characters. A path that passes can be walked name by name without going up.
bool isCleanPath(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    if (path == "/") {
        return true;
    }
    for (const std::string& name : split(path.substr(1), '/')) {
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
    }
    return true;
}

// The path of the /proc/self/cgroup line whose hierarchy satisfies `matches`
// (given the id and the controllers), when clean.
template <typename Match> std::string groupPath(const std::string& procCgroup, Match matches) {
    for (const std::string& line : lines(procCgroup)) {
        // Only the first two colons separate, so a path may contain colons itself.
        // "4:freezer:/a:b" gives the id "4", the controllers "freezer" and the path "/a:b".
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        if (matches(line.substr(0, first), line.substr(first + 1, second - first - 1))) {
            const std::string path = line.substr(second + 1);
            // The first matching line decides: an unclean path there gives an empty result, and no
            // later line is tried.
            return isCleanPath(path) ? path : std::string();
        }
    }
    return std::string();
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The point of the last mount of a hierarchy's root that satisfies `matches`
// (the one not hidden by an earlier); empty when there is none.
template <typename Match> std::string lastRootMount(const std::string& mountinfo, Match matches) {
    std::string found;
    for (const std::string& line : lines(mountinfo)) {
        Mount mount;
        // A mount whose root is not "/" shows only a part of the hierarchy, so it cannot serve to
        // reach the top.
        if (parseMount(line, mount) && mount.root == "/" && matches(mount)) {
            found = mount.point;
        }
    }
    return found;
}

} // namespace

const std::vector<std::string>& ControlGroupRules::controlFiles() {
    static const std::vector<std::string> files{"cgroup.freeze", "cgroup.kill", "cgroup.procs",
                                                "cgroup.subtree_control", "cgroup.threads"};
    return files;
}

std::string ControlGroupRules::unifiedMount(const std::string& mountinfo) {
    return lastRootMount(mountinfo, [](const Mount& mount) { return mount.type == "cgroup2"; });
}

std::string ControlGroupRules::legacyMount(const std::string& mountinfo,
                                           const std::string& controller) {
    return lastRootMount(mountinfo, [&](const Mount& mount) {
        // A v1 mount names its controllers among the file system's own options, possibly several,
        // as in "rw,cpu,cpuacct".
        return mount.type == "cgroup" && contains(mount.options, controller);
    });
}

std::string ControlGroupRules::unifiedPath(const std::string& procCgroup) {
    return groupPath(procCgroup, [](const std::string& id, const std::string& controllers) {
        // The v2 line has the form "0::/path", with id 0 and no controllers.
        return id == "0" && controllers.empty();
    });
}

std::string ControlGroupRules::legacyPath(const std::string& procCgroup,
                                          const std::string& controller) {
    return groupPath(procCgroup, [&](const std::string& id, const std::string& controllers) {
        return id != "0" && contains(split(controllers, ','), controller);
    });
}

std::vector<std::string> ControlGroupRules::components(const std::string& path) {
    // The root and an unclean path both give no names, so a caller that must tell them apart has
    // to check the path beforehand.
    if (!isCleanPath(path) || path == "/") {
        return {};
    }
    return split(path.substr(1), '/');
}

bool ControlGroupRules::onlyRootWrites(uid_t owner, mode_t mode) {
    // Mode 0755 owned by root passes; 0775 fails on the group's write bit, and any other owner
    // fails whatever the mode, since an owner can change it.
    return owner == 0 && (mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string ControlGroupRules::writableByOthers(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        if (!onlyRootWrites(entry.owner, entry.mode)) {
            return entry.name;
        }
    }
    return std::string();
}

// For pid 812, attempt 0 gives "calvenor-update-812" and attempt 2 gives "calvenor-update-812.2".
std::string ControlGroupRules::ownGroupName(pid_t pid, int attempt) {
    std::string name = "calvenor-update-" + std::to_string(pid);
    if (attempt > 0) {
        name += "." + std::to_string(attempt);
    }
    return name;
}
