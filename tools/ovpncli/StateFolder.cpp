/*
 * Gives access to one private folder through a descriptor that open() checks once and the other
 * methods then use, so a folder put at the same path later is not picked up. open() must have
 * returned Open before the file methods are of use. Work that spans several files, such as reading
 * the records and adding one, is serialized by lock(), which the file methods do not take
 * themselves.
 */
#include "StateFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

// Write access for group or others passes only with the sticky bit, which keeps users from
// renaming or deleting each other's entries: 1777 passes, 0777 and 0775 do not.
bool StateFolder::safeParent(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return false;
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !othersWrite || (st.st_mode & S_ISVTX);
}

StateFolder::Status StateFolder::open(const std::string& parent, bool create, std::string* error) {
    // A failed open leaves isOpen() false, even after an earlier success.
    m_fd.reset();
    FileDescriptor parentFd(
        ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!parentFd.valid() || !safeParent(parentFd.get())) {
        *error = parent + " cannot hold a private folder";
        return Status::Refused;
    }
    // A folder that exists already is no failure here; it must pass the same check below as a new
    // one.
    if (create && ::mkdirat(parentFd.get(), kName, 0700) != 0 && errno != EEXIST) {
        *error = systemError("cannot create the state folder");
        return Status::Refused;
    }
    FileDescriptor fd(
        ::openat(parentFd.get(), kName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return Status::Missing;
        *error = systemError("cannot open the state folder");
        return Status::Refused;
    }
    struct stat st {};
    // Checked on the open descriptor, so the folder judged is the one used. All twelve mode bits
    // count: 0750 and 01700 are both refused.
    if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
        *error = "the state folder is not ours alone";
        return Status::Refused;
    }
    m_fd = std::move(fd);
    return Status::Open;
}

bool StateFolder::readFile(const std::string& name, size_t maxSize, std::string* data) const {
    // O_NONBLOCK keeps a FIFO under this name from blocking the open; the type check then turns it
    // away.
    FileDescriptor fd(::openat(m_fd.get(), name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    return fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<size_t>(st.st_size) <= maxSize &&
           FileDescriptor::readAll(fd.get(), maxSize, data);
}

bool StateFolder::writeFile(const std::string& name, const std::string& data,
                            std::string* error) const {
    // Process 812 writing run-812 uses .run-812.812.new, whose leading dot keeps it out of
    // names("run-"). One left by a killed process with the same id is removed first, as O_EXCL
    // would fail on it.
    const std::string temp = "." + name + "." + std::to_string(::getpid()) + ".new";
    ::unlinkat(m_fd.get(), temp.c_str(), 0);
    FileDescriptor fd(::openat(m_fd.get(), temp.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool ok = fd.valid() && FileDescriptor::writeAll(fd.get(), data) && ::fsync(fd.get()) == 0;
    if (fd.valid() && ::close(fd.release()) != 0)
        ok = false;
    if (ok)
        ok = ::renameat2(m_fd.get(), temp.c_str(), m_fd.get(), name.c_str(), 0) == 0;
    if (!ok) {
        *error = systemError("cannot write " + name);
        ::unlinkat(m_fd.get(), temp.c_str(), 0);
    }
    return ok;
}

bool StateFolder::removeFile(const std::string& name) const {
    return ::unlinkat(m_fd.get(), name.c_str(), 0) == 0 || errno == ENOENT;
}

bool StateFolder::exists(const std::string& name) const {
    struct stat st {};
    // The link itself is looked at, so a dangling one counts as existing.
    return ::fstatat(m_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<std::string> StateFolder::names(const std::string& prefix) const {
    std::vector<std::string> found;
    // A description of its own: reading the entries moves its offset.
    const int fd = ::openat(m_fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns fd and closedir() closes it; a failed fdopendir() leaves it to be
    // closed here.
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return found;
    }
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(name);
    }
    ::closedir(dir);
    return found;
}

FileDescriptor StateFolder::lock(std::string* error) const {
    FileDescriptor fd(
        ::openat(m_fd.get(), "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        *error = systemError("cannot open the state lock");
        return fd;
    }
    // Holders only read and write a few small files: a lock that stays taken
    // this long belongs to a process that hangs.
    const struct timespec pause = {0, 10 * 1000 * 1000};
    // 5000 ms in steps of 10 ms give up to 500 tries, the first without a pause. The lock belongs
    // to this open of the file, so returning fd hands it to the caller.
    for (int waited = 0; waited < kLockTimeoutMs; waited += 10) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        ::nanosleep(&pause, nullptr);
    }
    *error = "the state lock is held by another ovpncli";
    return FileDescriptor();
}
