#include "FileSafety.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool checkOwnerAndMode(const QString& path, bool isLeaf, QString* reason) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        *reason = QStringLiteral("cannot read the attributes of ") + path;
        return false;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        *reason = path + QStringLiteral(" is owned by another user");
        return false;
    }
    const bool othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool stickyFolder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    if (othersMayWrite && (isLeaf || !stickyFolder)) {
        *reason = path + QStringLiteral(" is writable by others");
        return false;
    }
    return true;
}

} // namespace

bool isTrustedPath(const QString& path, QString* reason) {
    QString unused;
    if (!reason) {
        reason = &unused;
    }
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty()) {
        *reason = path + QStringLiteral(" does not exist");
        return false;
    }
    if (!checkOwnerAndMode(resolved, true, reason)) {
        return false;
    }
    QString folder = resolved;
    while (folder != QLatin1String("/")) {
        folder = QFileInfo(folder).path();
        if (!checkOwnerAndMode(folder, false, reason)) {
            return false;
        }
    }
    return true;
}

bool writeFileNoFollow(const QString& path, const QByteArray& content, unsigned mode) {
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        return false;
    }
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        return false;
    }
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
