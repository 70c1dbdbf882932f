#include "CallerFile.h"

#include "FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The caller's rights for every file access while it exists; ovpncli's own
// come back at its end. ovpncli has one thread, so nothing else runs with
// either meanwhile.
class CallerRights {
public:
    explicit CallerRights(const Caller& caller) {
        if (!caller.needsDrop)
            return;
        const int count = ::getgroups(0, nullptr);
        m_groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
        if (count < 0 || ::getgroups(count, m_groups.data()) != count ||
            ::setgroups(caller.groups.size(), caller.groups.data()) != 0) {
            m_groups.clear();
            return;
        }
        m_switched = true;
        ::setfsgid(caller.gid);
        ::setfsuid(caller.uid);
        // setfsuid and setfsgid answer with the value before: asked again,
        // they tell whether the change took.
        m_active = static_cast<uid_t>(::setfsuid(caller.uid)) == caller.uid &&
                   static_cast<gid_t>(::setfsgid(caller.gid)) == caller.gid;
    }
    ~CallerRights() {
        if (!m_switched)
            return;
        ::setfsuid(::geteuid());
        ::setfsgid(::getegid());
        if (static_cast<uid_t>(::setfsuid(::geteuid())) != ::geteuid() ||
            static_cast<gid_t>(::setfsgid(::getegid())) != ::getegid() ||
            ::setgroups(m_groups.size(), m_groups.data()) != 0)
            std::abort(); // going on with the caller's rights is no option
    }
    CallerRights(const CallerRights&) = delete;
    CallerRights& operator=(const CallerRights&) = delete;

    // The caller's rights are in force (or there was nothing to change).
    bool active(const Caller& caller) const { return !caller.needsDrop || m_active; }

private:
    std::vector<gid_t> m_groups;
    bool m_switched = false;
    bool m_active = false;
};

} // namespace

std::string CallerFile::readAsCaller(const std::string& path, size_t maxSize, uid_t owner,
                                     std::string* data) {
    // O_PATH opens nothing: no FIFO waits for a writer, no device acts.
    FileDescriptor handle(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.valid())
        return "cannot open " + path + ": " + std::strerror(errno);
    struct stat st {};
    if (::fstat(handle.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return path + " is not a regular file";
    if (st.st_uid != owner)
        return path + " is not owned by the calling user";
    if (static_cast<unsigned long long>(st.st_size) > maxSize)
        return path + " is larger than " + std::to_string(maxSize) + " bytes";
    // The very file checked, opened for reading (the caller's rights again).
    const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    FileDescriptor file(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid())
        return "cannot open " + path + ": " + std::strerror(errno);
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || opened.st_dev != st.st_dev ||
        opened.st_ino != st.st_ino || !S_ISREG(opened.st_mode))
        return "cannot read " + path;
    std::string content;
    if (!FileDescriptor::readAll(file.get(), maxSize + 1, &content))
        return "cannot read " + path;
    if (content.size() > maxSize)
        return path + " is larger than " + std::to_string(maxSize) + " bytes";
    *data = std::move(content);
    return std::string();
}

CallerFile::Result CallerFile::read(const std::string& path, size_t maxSize, const Caller& caller) {
    Result result;
    if (caller.uid == static_cast<uid_t>(-1)) {
        result.error = "the calling user is unknown";
        return result;
    }
    const CallerRights rights(caller);
    if (!rights.active(caller)) {
        result.error = "cannot take the rights of the calling user";
        return result;
    }
    result.error = readAsCaller(path, maxSize, caller.uid, &result.data);
    result.ok = result.error.empty();
    return result;
}
