#pragma once

#include "ControlGroupRules.h"
#include "OwnedFd.h"

#include <string>
#include <vector>

namespace rootbase {

// The control group hierarchies this process is in (/proc/self/cgroup) and
// the mount of this view that reaches its group in each
// (/proc/self/mountinfo, read whole, line by line). A hierarchy that no
// mount of this view reaches cannot be written through it either.
class Hierarchies {
public:
    struct Hierarchy {
        ControlGroupRules::Membership membership;
        std::string point;     // the mount point; empty when none reaches the group
        std::string mountRoot; // the group that the mount shows at its point
        OwnedFd root;          // that group's folder, opened once

        bool mounted() const { return root.valid(); }
        // The group's path below the mount's root ("/" at the root).
        std::string path() const { return ControlGroupRules::below(mountRoot, membership.path); }
        // The group at a path below the mount's root, for what this program says.
        std::string where(const std::string& path) const;
    };

    // False with the reason when /proc/self/cgroup or /proc/self/mountinfo
    // cannot be read, or what they say is no such file's.
    bool find(std::string& error);
    // Reads this process's groups again (after a move); false with the reason.
    bool refresh(std::string& error);

    std::vector<Hierarchy>& all() { return m_hierarchies; }
    bool anyMounted() const;

    // Why someone other than root may write the group at `path` (below the
    // mount's root) or a group above it up to the mount's root: its folder or
    // a file of it, the harmless one aside. Empty when only root may.
    static std::string writableByOthers(const Hierarchy& hierarchy, const std::string& path);

private:
    std::vector<Hierarchy> m_hierarchies;
};

} // namespace rootbase
