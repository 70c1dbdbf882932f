/*
 * Makes a randomly named folder for one run, writes files into it and deletes it with the object,
 * and also locates a fixed-name state folder that is left in place. Both walk the same list of
 * parent folders and take the first that passes the ownership checks. create() has to succeed
 * before writeFile(), which builds its paths from m_path.
 */
#include "PrivateFolder.h"

#include "FileDescriptor.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat refuses a parent that is itself a link. One that others may write to passes only with the
// sticky bit, which stops them renaming or deleting our entry: 1777 passes, 0777 does not.
bool safeParent(const QByteArray& dir) {
    struct stat st {};
    if (dir.isEmpty() || ::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return false;
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !othersWrite || (st.st_mode & S_ISVTX);
}

} // namespace

PrivateFolder::~PrivateFolder() {
    remove();
}

// In order of preference. An unset variable gives an empty entry, which safeParent() refuses.
QList<QByteArray> PrivateFolder::parents() {
    QList<QByteArray> result = {qgetenv("XDG_RUNTIME_DIR")};
    if (::geteuid() == 0)
        result.append("/run");
    result.append("/tmp");
    return result;
}

namespace {

bool ourOwn(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 07777) == 0700;
}

} // namespace

QString PrivateFolder::stateFolder(QString* error) {
    for (const QByteArray& parent : parents()) {
        if (!safeParent(parent))
            continue;
        const QByteArray path = parent + "/ovpncli-state";
        struct stat st {};
        // Missing: it is made when there is something to keep. Present but
        // not ours alone: nothing in it is trusted.
        if ((::lstat(path.constData(), &st) != 0 && errno == ENOENT) || ourOwn(path))
            return QFile::decodeName(path);
    }
    *error = QStringLiteral("no private state folder");
    return QString();
}

bool PrivateFolder::createStateFolder(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // An existing folder is accepted, but ourOwn() then checks it like a new one.
    if ((::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) || !ourOwn(native)) {
        *error = QStringLiteral("cannot create a private state folder");
        return false;
    }
    return true;
}

bool PrivateFolder::create(QString* error) {
    for (const QByteArray& parent : parents()) {
        if (!safeParent(parent))
            continue;
        QByteArray templ = parent + "/ovpncli.XXXXXX";
        // mkdtemp fills in the X's inside templ, so templ is the real path afterwards.
        if (::mkdtemp(templ.data()) && ::chmod(templ.constData(), 0700) == 0) {
            m_path = QFile::decodeName(templ);
            return true;
        }
    }
    *error = QStringLiteral("cannot create a private folder");
    return false;
}

bool PrivateFolder::writeFile(const QString& name, const QByteArray& data, QString* error) const {
    const QByteArray path = QFile::encodeName(filePath(name));
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && FileDescriptor::writeAll(fd, data.toStdString());
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (!ok)
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
    return ok;
}

// The check matters because QDir takes an empty path as the working directory, which would then be
// deleted.
void PrivateFolder::remove() {
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
    m_path.clear();
}
