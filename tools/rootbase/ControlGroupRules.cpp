/*
 * Parses the kernel's text on mounts and control group memberships and applies rules on paths and
 * permissions to it, without opening files or keeping state. A mountinfo line becomes a Mount, and
 * the lines of a process's cgroup file become Memberships. reachingMount joins the two by choosing
 * a mount that shows the membership's group, and below turns the group's path into one relative to
 * a mount's root. The permission rules work apart from this, on the owner and mode of entries the
 * caller has collected.
 */
#include "ControlGroupRules.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace rootbase {

namespace {

// N separators give N + 1 pieces, so the result has at least one: "a,,b" gives "a", "", "b", and
// an empty text gives one empty piece.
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

// The piece after the final line end is dropped; parseMemberships would find no colon in it and
// reject the whole text. An empty line further up is kept and does cause that.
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
        // All three digits must lie within the field. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a
        // blank; an incomplete escape is copied as it stands.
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

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Whether `ancestor` is the group at `path` or one above it.
bool isAtOrAbove(const std::string& ancestor, const std::string& path) {
    if (ancestor == "/" || ancestor == path) {
        return true;
    }
    // The slash after the shared start keeps similar names apart: "/a/b" is below "/a", but "/ab"
    // is not.
    return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
           path[ancestor.size()] == '/';
}

} // namespace

bool ControlGroupRules::parseMount(const std::string& line, Mount& mount) {
    const std::vector<std::string> fields = split(line, ' ');
    // Any number of optional fields may stand before the "-", so the search begins at index 6, the
    // earliest place for it.
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") {
        ++separator;
    }
    // Exactly three fields must follow the "-": type, source and options. The shortest line thus
    // has 6 + 4 = 10 fields, which keeps every index used below in range. A line without "-" fails
    // here too.
    if (separator + 4 != fields.size()) {
        return false;
    }
    char* end = nullptr;
    mount.id = std::strtol(fields[0].c_str(), &end, 10);
    // From here on a false return can leave mount partly filled, so it must not be used then.
    if (fields[0].empty() || *end != '\0' || mount.id < 0) {
        return false;
    }
    const size_t colon = fields[2].find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == fields[2].size() ||
        fields[2].find_first_not_of("0123456789:") != std::string::npos) {
        return false;
    }
    // For "0:26" strtoul stops at the colon and gives major 0; the second call starts behind it
    // and gives minor 26.
    mount.major = unsigned(std::strtoul(fields[2].c_str(), nullptr, 10));
    mount.minor = unsigned(std::strtoul(fields[2].c_str() + colon + 1, nullptr, 10));
    mount.root = unescaped(fields[3]);
    mount.point = unescaped(fields[4]);
    mount.type = fields[separator + 1];
    // These are the file system's own options, where a v1 mount lists its controllers; shows
    // relies on that.
    mount.options = split(fields[separator + 3], ',');
    return !mount.point.empty() && mount.point[0] == '/';
}

bool ControlGroupRules::isControlGroupMount(const Mount& mount) {
    return mount.type == "cgroup2" || mount.type == "cgroup";
}

bool ControlGroupRules::Membership::holds(const std::string& controller) const {
    return contains(controllers, controller);
}

std::string ControlGroupRules::Membership::label() const {
    if (unified()) {
        return "cgroup v2";
    }
    std::string names;
    for (const std::string& controller : controllers) {
        names += (names.empty() ? "" : ",") + controller;
    }
    return "v1 " + names;
}

bool ControlGroupRules::parseMemberships(const std::string& procCgroup,
                                         std::vector<Membership>& memberships) {
    memberships.clear();
    for (const std::string& line : lines(procCgroup)) {
        const size_t first = line.find(':');
        // Only the first two colons divide the line, so a path may hold more: "0::/a:b" has the
        // path "/a:b".
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            return false;
        }
        Membership membership;
        membership.id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (!controllers.empty()) {
            membership.controllers = split(controllers, ',');
        }
        membership.path = line.substr(second + 1);
        // Only a line with id 0 may name no controllers. One bad line fails the whole text, though
        // the memberships read before it stay in the list.
        if (membership.id.empty() || !isCleanPath(membership.path) ||
            (membership.id != "0" && membership.controllers.empty())) {
            return false;
        }
        memberships.push_back(membership);
    }
    return true;
}

bool ControlGroupRules::shows(const Mount& mount, const Membership& membership) {
    if (membership.unified()) {
        return mount.type == "cgroup2";
    }
    if (mount.type != "cgroup") {
        return false;
    }
    for (const std::string& controller : membership.controllers) {
        if (!contains(mount.options, controller)) {
            return false;
        }
    }
    // With no controllers the loop has tested nothing, and without this check such a membership
    // would match any v1 mount.
    return !membership.controllers.empty();
}

int ControlGroupRules::reachingMount(const std::vector<Mount>& mounts,
                                     const Membership& membership) {
    int found = -1;
    for (size_t i = 0; i < mounts.size(); ++i) {
        const Mount& mount = mounts[i];
        if (!shows(mount, membership) || !isCleanPath(mount.root) ||
            !isAtOrAbove(mount.root, membership.path)) {
            continue;
        }
        // The shortest root wins, as it shows the most groups above the membership's own; between
        // equal lengths the later mount is taken.
        if (found < 0 || mount.root.size() <= mounts[size_t(found)].root.size()) {
            found = int(i);
        }
    }
    return found;
}

std::string ControlGroupRules::below(const std::string& root, const std::string& path) {
    if (!isAtOrAbove(root, path)) {
        return std::string();
    }
    if (root == "/") {
        return path;
    }
    // With root "/a", "/a/b" gives "/b" and "/a" gives "/". An empty text is kept for paths
    // outside the root.
    return path.size() == root.size() ? "/" : path.substr(root.size());
}

bool ControlGroupRules::isCleanPath(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    for (char c : path) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and names
        // in UTF-8 would be refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    if (path == "/") {
        return true;
    }
    // A doubled or trailing slash shows up as an empty name, so "/a/" is refused. "." and ".." are
    // refused because isAtOrAbove compares text and does not resolve them.
    for (const std::string& name : split(path.substr(1), '/')) {
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
    }
    return true;
}

std::vector<std::string> ControlGroupRules::components(const std::string& path) {
    // The root group and an unclean path both give an empty list; isCleanPath tells them apart.
    if (!isCleanPath(path) || path == "/") {
        return {};
    }
    return split(path.substr(1), '/');
}

bool ControlGroupRules::onlyRootWrites(uid_t owner, mode_t mode) {
    // Group write counts whatever the group is: root's 0644 passes, root's 0664 does not.
    return owner == 0 && (mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool ControlGroupRules::isHarmless(const std::string& file) {
    // The kernel itself lets everyone write to this v1 file, so its mode would flag groups that
    // were never handed to anyone.
    return file == "cgroup.event_control";
}

std::string ControlGroupRules::writableByOthers(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        if (!isHarmless(entry.file) && !onlyRootWrites(entry.owner, entry.mode)) {
            return entry.name;
        }
    }
    return std::string();
}

// Prefix "x" and pid 42 give "x-42" at attempt 0 and "x-42.2" at attempt 2, so each further
// attempt has a new name.
std::string ControlGroupRules::ownGroupName(const std::string& prefix, pid_t pid, int attempt) {
    std::string name = prefix + "-" + std::to_string(pid);
    if (attempt > 0) {
        name += "." + std::to_string(attempt);
    }
    return name;
}

} // namespace rootbase
