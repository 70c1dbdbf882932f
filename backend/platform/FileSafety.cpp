/*
 * Judges ownership and modes, and reads and writes files by path without following a link in the
 * last component. Links in the folders above are still followed, so those folders need a check of
 * their own.
 */
#include "FileSafety.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Write permission for the group counts as much as for everyone. A root-owned folder with mode
// 01777 passes with folderAbove and fails without it.
bool isSafeOwnership(uid_t owner, mode_t mode, bool folderAbove, uid_t self) {
    if (owner != 0 && owner != self) {
        return false;
    }
    const bool othersMayWrite = (mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool stickyFolder = S_ISDIR(mode) && (mode & S_ISVTX);
    return !othersMayWrite || (folderAbove && stickyFolder);
}

bool writeFileNoFollow(const QString& path, const QByteArray& content, unsigned mode) {
    const QByteArray name = QFile::encodeName(path);
    // Removes a link itself, not its target. O_EXCL below then fails if something new has appeared
    // at the name.
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        return false;
    }
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        return false;
    }
    // The umask cuts the mode given to open(): 0666 under umask 022 would stay 0644.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    qint64 written = 0;
    while (ok && written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written,
                                  static_cast<size_t>(content.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        written += n > 0 ? n : 0;
    }
    ok = ::close(fd) == 0 && ok;
    return ok;
}

bool readFileNoFollow(const QString& path, QByteArray* content, qint64 maxBytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    QByteArray data;
    char buffer[4096];
    while (data.size() < maxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        data.append(buffer, static_cast<int>(n));
    }
    ::close(fd);
    *content = data.left(static_cast<int>(maxBytes));
    return true;
}

} // namespace platform
