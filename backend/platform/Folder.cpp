/*
 * Works on a folder through one open descriptor, so that its files are reached by name even if the
 * path later leads elsewhere. Folder owns the descriptor, with -1 for "not open", and keeps the
 * path only for messages, for filePath and for the check in isTrusted. Names from callers must
 * pass isPlainName, which keeps each operation inside the folder. Failures are reported as false,
 * -1 or a closed Folder; the helpers preserve errno across clean-up because callers build messages
 * from it.
 */
#include "Folder.h"

#include "FileSafety.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// Folders inside the folder are removed down to this depth, no deeper.
constexpr int kMaxTreeDepth = 16;
constexpr qint64 kReadChunk = 65536;
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
// openat2 may ask for a retry when a folder moved during the look-up.
constexpr int kOpenTries = 8;

// Puts errno back after the clean-up calls of a failure.
class ErrnoKeeper {
public:
    ~ErrnoKeeper() { errno = m_saved; }

private:
    // Taken when the keeper is made, so make it right after the call whose error counts.
    int m_saved = errno;
};

void closeKeepingErrno(int fd) {
    ErrnoKeeper keep;
    ::close(fd);
}

// Opens without following any link: a name beneath the folder, or a whole
// absolute path. Kernels without openat2 get openat with O_NOFOLLOW, which
// covers the last component; the names opened in a folder are one component.
int openNoLinks(int dirfd, const QByteArray& name, int flags, mode_t mode = 0) {
    open_how how{};
    how.flags = quint64(flags | O_CLOEXEC | O_NOFOLLOW);
    // openat2 rejects a mode that comes without O_CREAT.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // RESOLVE_BENEATH refuses absolute paths, so it is left out for the whole paths that
    // Folder::open passes.
    if (dirfd != AT_FDCWD) {
        how.resolve |= RESOLVE_BENEATH;
    }
    long fd = -1;
    int tries = 0;
    do {
        fd = ::syscall(SYS_openat2, dirfd, name.constData(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN) && ++tries < kOpenTries);
    // Only a kernel without the call goes on to openat; a refusal by openat2 is final, or its
    // stricter rules would be bypassed.
    if (fd >= 0 || errno != ENOSYS) {
        return int(fd);
    }
    return ::openat(dirfd, name.constData(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
}

// A descriptor of the regular file `name`; a link, a folder, a device or a
// pipe is refused (a pipe without blocking on its open: O_NONBLOCK).
int openRegular(int dirfd, const QString& name, int flags) {
    if (!Folder::isPlainName(name)) {
        errno = EINVAL;
        return -1;
    }
    const int fd = openNoLinks(dirfd, QFile::encodeName(name), flags);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    // The type is read from the descriptor, so the file can't be exchanged between check and use.
    // The test also catches links opened with O_PATH, where O_NOFOLLOW yields a descriptor of the
    // link itself instead of an error.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Reads from offset until maxBytes or the end of the file, growing the buffer by a chunk at a
// time. A file of 70000 bytes with a limit of 100000 takes reads of 65536, 4464 and 0 bytes.
// *content is set only on success.
bool readAt(int fd, qint64 offset, qint64 maxBytes, QByteArray* content) {
    QByteArray data;
    while (data.size() < maxBytes) {
        const qint64 want = qMin(kReadChunk, maxBytes - data.size());
        const int at = data.size();
        data.resize(at + int(want));
        const ssize_t n = ::pread(fd, data.data() + at, size_t(want), off_t(offset + at));
        if (n < 0 && errno == EINTR) {
            // Takes back the room added for this read, which holds no file data.
            data.resize(at);
            continue;
        }
        if (n < 0) {
            return false;
        }
        // A short read is normal; the next round goes on where this one ended.
        data.resize(at + int(n));
        if (n == 0) {
            break;
        }
    }
    *content = data;
    return true;
}

// write() may take only a part, so the loop goes on from there. On false some of the content may
// already be in the file.
bool writeAll(int fd, const QByteArray& content) {
    qint64 written = 0;
    while (written < content.size()) {
        const ssize_t n =
            ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += n;
    }
    return true;
}

// The names in the folder, "." and ".." left out; read through a descriptor
// of its own, so the folder's own descriptor keeps no reading position.
bool entryNames(int dirfd, QList<QByteArray>* names) {
    const int fd = openNoLinks(dirfd, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return false;
    }
    // From here the descriptor belongs to dir, and closedir() closes it.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        closeKeepingErrno(fd);
        return false;
    }
    // readdir() returns null at the end and on an error alike; only errno tells them apart, so it
    // must start at 0.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names->append(name);
        }
    }
    const bool ok = errno == 0;
    ErrnoKeeper keep;
    ::closedir(dir);
    return ok;
}

// Tries a plain unlink first, which removes files and also links without touching their targets.
// Linux answers EISDIR for a folder; its entries are then removed one by one before the folder
// itself. The entries of the starting folder have depth 0, and a folder met at depth 16 is left
// standing and makes the result false.
bool removeEntry(int dirfd, const QByteArray& name, int depth) {
    if (::unlinkat(dirfd, name.constData(), 0) == 0 || errno == ENOENT) {
        return true;
    }
    if (errno != EISDIR || depth >= kMaxTreeDepth) {
        return false;
    }
    const int sub = openNoLinks(dirfd, name, O_RDONLY | O_DIRECTORY);
    if (sub < 0) {
        return false;
    }
    // The names are collected before the first removal, so the listing is not changed while it is
    // read.
    QList<QByteArray> names;
    bool ok = entryNames(sub, &names);
    for (const QByteArray& inner : names) {
        // The call stands left of &&, so one failure doesn't keep the remaining entries from being
        // removed.
        ok = removeEntry(sub, inner, depth + 1) && ok;
    }
    closeKeepingErrno(sub);
    return ok && (::unlinkat(dirfd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// "/a/b" gives "/a", and both "/a" and "/" give "/".
QString parentOf(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Takes the reason from errno, so it has to follow the failed call closely.
QString errorText(const QString& what) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

Folder::Folder(int fd, const QString& path)
    : m_fd(fd)
    , m_path(path) {}

Folder::~Folder() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

Folder::Folder(Folder&& other) noexcept
    : m_fd(other.m_fd)
    , m_path(std::move(other.m_path)) {
    // The moved-from object must give up the descriptor, or its destructor would close the one now
    // owned here.
    other.m_fd = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept {
    // Without this test a self-assignment would close the descriptor it means to keep.
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

// Accepts exactly one path component. A NUL is refused because system calls would end the name
// there and reach another file than the one checked.
bool Folder::isPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Needs an absolute path in which no component is a link, as far as the kernel has openat2. On
// failure the result is a closed Folder, with errno set; error may be null.
Folder Folder::open(const QString& path, QString* error) {
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) {
        errno = EINVAL;
        if (error) {
            *error = path + QStringLiteral(" is no absolute path");
        }
        return Folder();
    }
    const int fd = openNoLinks(AT_FDCWD, QFile::encodeName(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        if (error) {
            *error = errorText(path);
        }
        return Folder();
    }
    QString clean = path;
    // Trailing slashes would spoil parentOf and filePath: "/srv/data//" becomes "/srv/data", while
    // "/" stays as it is.
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/'))) {
        clean.chop(1);
    }
    return Folder(fd, clean);
}

// Makes or takes over a folder that only the current user can enter. The parent has to exist
// already. An existing folder keeps its contents and has its owner, group and mode corrected;
// owner and mode are read and set through the descriptor, so they apply to the very folder that is
// returned.
Folder Folder::openPrivate(const QString& parentPath, const QString& name, QString* error) {
    Folder parent = open(parentPath, error);
    if (!parent.isOpen()) {
        return Folder();
    }
    const QString path = parent.filePath(name);
    auto fail = [&](const QString& what) {
        if (error) {
            *error = errorText(what + QLatin1Char(' ') + path);
        }
        return Folder();
    };
    if (!isPlainName(name)) {
        errno = EINVAL;
        return fail(QStringLiteral("no folder name:"));
    }
    const QByteArray encoded = QFile::encodeName(name);
    // EEXIST is fine here: what stands at the name is examined by the open that follows.
    if (::mkdirat(parent.m_fd, encoded.constData(), 0700) != 0 && errno != EEXIST) {
        return fail(QStringLiteral("cannot make"));
    }
    int fd = openNoLinks(parent.m_fd, encoded, O_RDONLY | O_DIRECTORY);
    // The error for a link depends on how it was opened, so both codes lead here.
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
        // A link or a file in the folder's place: it goes, a folder comes.
        if (::unlinkat(parent.m_fd, encoded.constData(), 0) != 0 ||
            ::mkdirat(parent.m_fd, encoded.constData(), 0700) != 0) {
            return fail(QStringLiteral("cannot replace"));
        }
        fd = openNoLinks(parent.m_fd, encoded, O_RDONLY | O_DIRECTORY);
    }
    if (fd < 0) {
        return fail(QStringLiteral("cannot open"));
    }
    // Owns fd from here on, so the failures below close it.
    Folder folder(fd, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return fail(QStringLiteral("cannot read the attributes of"));
    }
    // Ownership comes before the mode, since only the owner or root may change a mode.
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(fd, ::geteuid(), ::getegid()) != 0) {
        return fail(QStringLiteral("cannot take over"));
    }
    // The mask takes in the setuid, setgid and sticky bits too, so 02700 is also brought to 0700.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        return fail(QStringLiteral("cannot make private"));
    }
    return folder;
}

QString Folder::filePath(const QString& name) const {
    // Avoids "//name" when the folder is the root.
    return m_path == QLatin1String("/") ? m_path + name : m_path + QLatin1Char('/') + name;
}

// Checks the open folder, then that its path still leads to it, then each folder above up to the
// root. The path matters because openvpn is given paths and not descriptors. reason may be null
// and is emptied when all is well.
bool Folder::isTrusted(QString* reason) const {
    QString why;
    const uid_t self = ::geteuid();
    struct stat st {};
    struct stat atPath {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        why = QStringLiteral("the folder %1 is not open").arg(m_path);
    } else if (!isSafeOwnership(st.st_uid, st.st_mode, false, self)) {
        // Device and inode together identify a folder. lstat doesn't follow a link in the last
        // place, so a link there fails the comparison even if it points to this folder.
        why = m_path + QStringLiteral(" belongs to another user or others may write it");
    } else if (::lstat(QFile::encodeName(m_path).constData(), &atPath) != 0 ||
               atPath.st_dev != st.st_dev || atPath.st_ino != st.st_ino) {
        why = m_path + QStringLiteral(" no longer leads to the folder");
    } else {
        QString folder = m_path;
        // For "/srv/app" this checks "/srv" and then "/": the condition is tested before each step
        // up, so the root is still examined. Sticky folders writable by all pass here, unlike for
        // the folder itself.
        while (why.isEmpty() && folder != QLatin1String("/")) {
            folder = parentOf(folder);
            struct stat above {};
            if (::lstat(QFile::encodeName(folder).constData(), &above) != 0 ||
                !S_ISDIR(above.st_mode)) {
                why = folder + QStringLiteral(" is no folder");
            } else if (!isSafeOwnership(above.st_uid, above.st_mode, true, self)) {
                why = folder + QStringLiteral(" belongs to another user or others may write it");
            }
        }
    }
    if (reason) {
        *reason = why;
    }
    return why.isEmpty();
}

// Covers the file alone; whether others could exchange it depends on the folder, so use it
// together with isTrusted.
bool Folder::isTrustedFile(const QString& name, QString* reason) const {
    QString why;
    struct stat st {};
    if (!isPlainName(name)) {
        why = QStringLiteral("\"%1\" is no file name").arg(name);
    } else if (::fstatat(m_fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) !=
               0) {
        why = errorText(filePath(name));
    } else if (!S_ISREG(st.st_mode)) {
        why = filePath(name) + QStringLiteral(" is no regular file");
    } else if (!isSafeOwnership(st.st_uid, st.st_mode, false, ::geteuid())) {
        why = filePath(name) + QStringLiteral(" belongs to another user or others may write it");
    }
    if (reason) {
        *reason = why;
    }
    return why.isEmpty();
}

// A link counts as present even when its target is missing, so such an entry still goes on to the
// checks of isTrustedFile.
bool Folder::contains(const QString& name) const {
    struct stat st {};
    return isPlainName(name) &&
           ::fstatat(m_fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Folder::read(const QString& name, qint64 maxBytes, QByteArray* content) const {
    const int fd = openRegular(m_fd, name, kReadFlags);
    if (fd < 0) {
        return false;
    }
    const bool ok = readAt(fd, 0, maxBytes, content);
    closeKeepingErrno(fd);
    return ok;
}

// A file of 100000 bytes and a limit of 4096 are read from offset 95904; a file smaller than the
// limit is read from its start. What is appended after the size was taken is not included in a
// full tail.
bool Folder::readTail(const QString& name, qint64 maxBytes, QByteArray* content) const {
    const int fd = openRegular(m_fd, name, kReadFlags);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 &&
                    readAt(fd, qMax<qint64>(0, st.st_size - maxBytes), maxBytes, content);
    closeKeepingErrno(fd);
    return ok;
}

// The old entry is removed rather than truncated, so a process holding it open keeps the old file
// and a link's target stays untouched. A folder at the name makes this fail.
bool Folder::createEmpty(const QString& name, mode_t mode) {
    if (!remove(name)) {
        return false;
    }
    const int fd = openNoLinks(m_fd, QFile::encodeName(name), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) {
        return false;
    }
    // Sets the exact mode, whatever the umask took away at creation.
    const bool ok = ::fchmod(fd, mode) == 0;
    closeKeepingErrno(fd);
    return ok;
}

// Writes a temporary file beside the target and renames it over the target, so a reader sees
// either the old content or the new. It lies in the same folder because a rename can't cross file
// systems.
bool Folder::writeAtomically(const QString& name, const QByteArray& content, mode_t mode) {
    if (!isPlainName(name)) {
        errno = EINVAL;
        return false;
    }
    const QByteArray target = QFile::encodeName(name);
    const QByteArray temporary =
        "." + target + "." + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const int fd = openNoLinks(m_fd, temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return false;
    }
    // The mode is set before any content is written, and fsync comes before the rename so that a
    // crash doesn't leave the new name with missing data.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    // close() stands first so that it runs after a failure too; its own error counts as a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::renameat2(m_fd, temporary.constData(), m_fd, target.constData(), 0) == 0;
    if (!ok) {
        // The caller should see why the write failed, not how the removal of the temporary file
        // went.
        ErrnoKeeper keep;
        ::unlinkat(m_fd, temporary.constData(), 0);
    }
    return ok;
}

// An entry that is already gone counts as removed. Folders are not removed here; empty() does
// that.
bool Folder::remove(const QString& name) {
    if (!isPlainName(name)) {
        errno = EINVAL;
        return false;
    }
    return ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0) == 0 || errno == ENOENT;
}

// An existing target is replaced in the same step. A missing source is a failure with ENOENT,
// which callers can tell apart by errno.
bool Folder::rename(const QString& from, const QString& to) {
    if (!isPlainName(from) || !isPlainName(to)) {
        errno = EINVAL;
        return false;
    }
    return ::renameat2(m_fd, QFile::encodeName(from).constData(), m_fd,
                       QFile::encodeName(to).constData(), 0) == 0;
}

// Removes all entries, including folders with their contents, except the regular files named in
// keep. It goes on after a failure and then returns false, so as much as possible is gone either
// way.
bool Folder::empty(const QStringList& keep) {
    QList<QByteArray> names;
    if (m_fd < 0 || !entryNames(m_fd, &names)) {
        return false;
    }
    bool ok = true;
    for (const QByteArray& name : names) {
        struct stat st {};
        // The type counts as well as the name: a link or a folder bearing a kept name is removed.
        if (keep.contains(QFile::decodeName(name)) &&
            ::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            continue;
        }
        ok = removeEntry(m_fd, name, 0) && ok;
    }
    return ok;
}

// O_PATH gives a descriptor that stands for the file without allowing reads from it. The caller
// owns it and must close it; -1 means failure.
int Folder::openProgram(const QString& name) const {
    return openRegular(m_fd, name, O_PATH);
}

} // namespace platform
