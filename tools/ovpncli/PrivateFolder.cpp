#include "PrivateFolder.h"

#include "StateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ourOwn(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 07777) == 0700;
}

} // namespace

PrivateFolder::~PrivateFolder() {
    remove();
}

std::vector<std::string> PrivateFolder::parents() {
    // Root takes no folder from the environment.
    if (::geteuid() == 0)
        return {StateFolder::kParent};
    std::vector<std::string> result;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        result.push_back(runtime);
    result.push_back("/tmp");
    return result;
}

bool PrivateFolder::create(std::string* error) {
    for (const std::string& parent : parents()) {
        FileDescriptor parentFd(
            ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (parent.empty() || !parentFd.valid() || !StateFolder::safeParent(parentFd.get()))
            continue;
        std::string templ = parent + '/' + kPrefix + "XXXXXX";
        if (!::mkdtemp(templ.data()))
            continue;
        const std::string name = templ.substr(parent.size() + 1);
        FileDescriptor fd(::openat(parentFd.get(), name.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid() && ::fchmod(fd.get(), 0700) == 0 && ourOwn(fd.get())) {
            m_path = templ;
            m_fd = std::move(fd);
            return true;
        }
    }
    *error = "cannot create a private folder";
    return false;
}

bool PrivateFolder::writeFile(const std::string& name, const std::string& data,
                              std::string* error) const {
    FileDescriptor fd(::openat(m_fd.get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    bool ok = fd.valid() && FileDescriptor::writeAll(fd.get(), data);
    if (fd.valid() && ::close(fd.release()) != 0)
        ok = false;
    if (!ok)
        *error = "cannot write " + name + ": " + std::strerror(errno);
    return ok;
}

void PrivateFolder::removeEntries(int fd) {
    const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // Only files and sockets are made here.
    for (const std::string& name : names)
        ::unlinkat(fd, name.c_str(), 0);
}

void PrivateFolder::remove() {
    if (m_path.empty())
        return;
    m_fd.reset();
    removePath(m_path);
    m_path.clear();
}

bool PrivateFolder::isRootFolder(const std::string& path) {
    const std::string start = std::string(StateFolder::kParent) + '/' + kPrefix;
    return path.size() > start.size() && path.size() <= start.size() + 32 &&
           path.compare(0, start.size(), start) == 0 &&
           path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                  start.size()) == std::string::npos;
}

void PrivateFolder::removePath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.compare(slash + 1, std::strlen(kPrefix), kPrefix) != 0)
        return;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    FileDescriptor parentFd(
        ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!parentFd.valid())
        return;
    FileDescriptor fd(
        ::openat(parentFd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || !ourOwn(fd.get()))
        return;
    removeEntries(fd.get());
    ::unlinkat(parentFd.get(), name.c_str(), AT_REMOVEDIR);
}
