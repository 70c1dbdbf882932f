/*
 * Tells whether standard input, output or error could block this process for good, going by what
 * the kernel knows of each descriptor. A type test comes first; then the mount id from fdinfo, or
 * else the device number, picks a line of mountinfo, and that mount's type decides. Only where no
 * mount is found is fstatfs asked. Nothing is kept between calls.
 */
#include "CallerDescriptors.h"

#include "ControlGroupRules.h"
#include "LineReader.h"
#include "OwnedFd.h"

#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace rootbase {

namespace {

// The mount of this view with that id, else the first with that device.
bool findMount(long id, unsigned major, unsigned minor, ControlGroupRules::Mount& found) {
    const OwnedFd file(::open("/proc/self/mountinfo", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        return false;
    }
    LineReader lines(file.get());
    std::string line;
    bool seen = false;
    while (lines.next(line)) {
        ControlGroupRules::Mount mount;
        if (!ControlGroupRules::parseMount(line, mount)) {
            continue;
        }
        // Several mounts can share one device, so a match by id ends the search while a match by
        // device is only remembered. With an id of -1 the device alone decides.
        if (id >= 0 && mount.id == id) {
            found = mount;
            return true;
        }
        if (!seen && mount.major == major && mount.minor == minor) {
            found = mount;
            seen = true;
        }
    }
    return seen;
}

} // namespace

bool CallerDescriptors::isInterruptible(int fd) {
    struct statx status {};
    // A type that cannot be learned counts as not interruptible, so firstHolding goes on to look
    // at the file system.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &status) != 0 ||
        !(status.stx_mask & STATX_TYPE)) {
        return false;
    }
    const mode_t type = status.stx_mode & S_IFMT;
    return type == S_IFIFO || type == S_IFSOCK || type == S_IFCHR;
}

std::string CallerDescriptors::typeOf(int fd) {
    const std::string path = "/proc/self/fdinfo/" + std::to_string(fd);
    const OwnedFd info(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    std::string text;
    const long id =
        info.valid() && OwnedFd::readBounded(info.get(), 65536, text) ? mountIdIn(text) : -1;
    // With nothing asked for, FUSE answers from what the kernel knows.
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &status) != 0) {
        return std::string();
    }
    ControlGroupRules::Mount mount;
    return findMount(id, status.stx_dev_major, status.stx_dev_minor, mount) ? mount.type
                                                                            : std::string();
}

int CallerDescriptors::firstHolding() {
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD fails on a closed descriptor, which cannot hold anything and is passed over.
        if (::fcntl(fd, F_GETFD) < 0 || isInterruptible(fd)) {
            continue;
        }
        const std::string type = typeOf(fd);
        if (!type.empty()) {
            if (canHold(type)) {
                return fd;
            }
            continue;
        }
        // A file system of another mount view.
        struct statfs system {};
        // A descriptor that even fstatfs cannot describe is reported as holding: doubt leads to
        // refusal.
        if (::fstatfs(fd, &system) != 0 || system.f_type == FUSE_SUPER_MAGIC) {
            return fd;
        }
    }
    return -1;
}

std::string CallerDescriptors::nameOf(int fd) {
    switch (fd) {
    case 0:
        return "standard input";
    case 1:
        return "standard output";
    default:
        return "standard error";
    }
}

long CallerDescriptors::mountIdIn(const std::string& fdinfo) {
    const std::string key = "mnt_id:";
    size_t at = 0;
    while (at < fdinfo.size()) {
        const size_t end = fdinfo.find('\n', at);
        const std::string line = fdinfo.substr(at, end == std::string::npos ? end : end - at);
        if (line.compare(0, key.size(), key) == 0) {
            const char* digits = line.c_str() + key.size();
            while (*digits == ' ' || *digits == '\t') {
                ++digits;
            }
            char* last = nullptr;
            const long id = std::strtol(digits, &last, 10);
            // "mnt_id:\t29" gives 29, "29x" gives -1. The test of the first digit is needed
            // because strtol turns an empty value into 0 with nothing left over, which would pass
            // for a real id.
            return *digits >= '0' && *digits <= '9' && *last == '\0' && id >= 0 ? id : -1;
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return -1;
}

bool CallerDescriptors::canHold(const std::string& type) {
    // The dot matters: "fuse.sshfs" matches, but "fusectl", the kernel's own control file system,
    // does not.
    return type == "fuse" || type == "fuseblk" || type.compare(0, 5, "fuse.") == 0;
}

} // namespace rootbase
