/*
 * Opens folders and files by descriptor and checks owner and mode on the opened object, not on its
 * path. What was checked is therefore what gets used, even if a name is changed in between. open
 * walks a path down from "/", and its result serves as the parent for openPrivate or the folder
 * for readRootFile. Those two check just the entry they open, so they depend on that earlier walk.
 */
#include "TrustedFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool onlyRootWrites(const struct stat& status) {
    // Mode 0755 passes and 0775 does not. The sticky bit makes no difference, so a folder like
    // /tmp fails.
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

rootbase::OwnedFd TrustedFolder::open(const std::string& path, std::string& error) {
    if (path.empty() || path[0] != '/') {
        error = "not an absolute path: " + path;
        return rootbase::OwnedFd();
    }
    rootbase::OwnedFd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string walked;
    size_t start = 1;
    // Each round checks the folder reached so far before looking up the next name in it. For
    // "/usr/lib" the rounds check "/", "/usr" and "/usr/lib"; start is then 9, past the size of 8,
    // and the last folder is returned.
    for (;;) {
        struct stat status {};
        if (!folder.valid() || fstat(folder.get(), &status) != 0) {
            error = "cannot open " + (walked.empty() ? std::string("/") : walked) + ": " +
                    std::strerror(errno);
            return rootbase::OwnedFd();
        }
        if (!S_ISDIR(status.st_mode) || !onlyRootWrites(status)) {
            error = (walked.empty() ? std::string("/") : walked) +
                    " is not a folder that only root can change";
            return rootbase::OwnedFd();
        }
        if (start >= path.size()) {
            return folder;
        }
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        // Double slashes, a trailing slash and "." leave the folder as it is; it is merely checked
        // again.
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            error = "a path with \"..\": " + path;
            return rootbase::OwnedFd();
        }
        walked += "/" + name;
        // The new descriptor is opened relative to the old one before reset replaces it.
        folder.reset(
            ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
}

rootbase::OwnedFd TrustedFolder::openPrivate(int parent, const char* name, std::string& error) {
    // An existing entry is no error here; the open below refuses it if it is a link or not a
    // folder.
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        error = std::string("cannot make the folder ") + name + ": " + std::strerror(errno);
        return rootbase::OwnedFd();
    }
    rootbase::OwnedFd folder(
        ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!folder.valid() || fstat(folder.get(), &status) != 0) {
        error = std::string("cannot open the folder ") + name + ": " + std::strerror(errno);
        return rootbase::OwnedFd();
    }
    // Unlike open, this repairs instead of refusing: mode 0750 leaves 050 under the mask and is
    // set back to 0700.
    if (status.st_uid != 0 || (status.st_mode & 077) != 0) {
        // Only root can make it in a folder that only root can change: an
        // earlier version or an administrator; it becomes root's alone.
        if (fchown(folder.get(), 0, 0) != 0 || fchmod(folder.get(), 0700) != 0) {
            error = std::string("cannot make the folder ") + name + " private";
            return rootbase::OwnedFd();
        }
    }
    return folder;
}

bool TrustedFolder::readRootFile(int folder, const char* name, size_t limit, std::string& bytes,
                                 std::string& error) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file check then rejects.
    rootbase::OwnedFd file(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || fstat(file.get(), &status) != 0) {
        error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode) || !onlyRootWrites(status)) {
        error = std::string(name) + " is not a file that only root can change";
        return false;
    }
    // The size is a snapshot, so the limit also goes to readBounded.
    if (status.st_size < 0 || size_t(status.st_size) > limit ||
        !rootbase::OwnedFd::readBounded(file.get(), limit, bytes)) {
        error = std::string("cannot read ") + name;
        return false;
    }
    return true;
}
