#include "TemporaryDirectory.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

const QString TemporaryDirectory::BundleIdentifier = QStringLiteral("vaz.urozereder.udu.vav");

namespace {

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

QString systemError(const QString& what, const QString& path) {
    return QStringLiteral("%1 '%2': %3").arg(what, path, QString::fromLocal8Bit(strerror(errno)));
}

} // namespace

namespace {

// Room for "/instance.socket" in the 108 bytes of a local socket's name.
const int kLongestSocketFolder = 90;

// The value of an environment variable that names an absolute path, else null.
QString absolutePathVariable(const char* name) {
    const QByteArray value = qgetenv(name);
    return value.startsWith('/') ? QFile::decodeName(value) : QString();
}

// True when the folder exists and belongs to us: `su` keeps the runtime
// folder of the user who called it, where we may create nothing.
bool ownFolder(const QString& directory) {
    const int fd =
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    const bool own = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    ::close(fd);
    return own;
}

} // namespace

QString TemporaryDirectory::path(QString* error) {
    const QString runtime = absolutePathVariable("XDG_RUNTIME_DIR");
    if (!runtime.isNull() && ownFolder(runtime)) {
        const QString directory = runtime + QLatin1Char('/') + BundleIdentifier;
        return ensurePrivateDirectory(directory, error) ? directory : QString();
    }
    // No runtime folder of our own: the cache folder, which outlives the
    // session but is the user's alone.
    QString reason = QStringLiteral("no runtime folder of this user");
    QString cache = absolutePathVariable("XDG_CACHE_HOME");
    if (cache.isNull()) {
        const QString home = absolutePathVariable("HOME");
        if (!home.isNull()) {
            cache = home + QStringLiteral("/.cache");
        }
    }
    if (!cache.isNull()) {
        const QString base = cache + QLatin1Char('/') + BundleIdentifier;
        const QString directory = base + QStringLiteral("/run");
        // The single-instance socket lives there, and a local socket's whole
        // name has at most 107 bytes: a deeper cache folder is passed over.
        if (QFile::encodeName(directory).size() > kLongestSocketFolder) {
            reason = QStringLiteral("the cache folder '%1' is too deep for a local socket")
                         .arg(directory);
        } else {
            // A missing cache folder is made as the XDG rules want it, for the user alone.
            ::mkdir(QFile::encodeName(cache).constData(), 0700);
            if (ensurePrivateDirectory(base, &reason) &&
                ensurePrivateDirectory(directory, &reason)) {
                return directory;
            }
        }
    }
    // Last, a folder of our own in /tmp: made 0700 by us, or refused when
    // someone else made it first (the sticky /tmp lets nobody swap it later).
    const QString directory = QStringLiteral("/tmp/%1-%2").arg(BundleIdentifier).arg(::geteuid());
    QString tmpReason;
    if (ensurePrivateDirectory(directory, &tmpReason)) {
        return directory;
    }
    setError(error, reason + QStringLiteral("; ") + tmpReason);
    return QString();
}

QString TemporaryDirectory::subfolder(const QString& name, QString* error) {
    const QString base = path(error);
    if (base.isNull()) {
        return QString();
    }
    const QString directory = base + QLatin1Char('/') + name;
    return ensurePrivateDirectory(directory, error) ? directory : QString();
}

bool TemporaryDirectory::ensurePrivateDirectory(const QString& directory, QString* error) {
    const QByteArray native = QFile::encodeName(directory);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        setError(error, systemError(QStringLiteral("cannot create"), directory));
        return false;
    }
    // Opened without following a link, then checked and repaired through the
    // descriptor, so nobody can swap the folder between the check and the repair.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setError(error, systemError(QStringLiteral("not a private folder"), directory));
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        setError(error, systemError(QStringLiteral("cannot inspect"), directory));
    } else if (st.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("folder '%1' belongs to another user").arg(directory));
        ok = false;
    } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        setError(error, systemError(QStringLiteral("cannot make private"), directory));
        ok = false;
    }
    ::close(fd);
    return ok;
}

bool TemporaryDirectory::writeAtomically(const QString& filePath, const QByteArray& data, int mode,
                                         QString* error) {
    const QFileInfo info(filePath);
    QByteArray templ = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                         info.fileName() + QStringLiteral(".XXXXXX"));
    // mkstemp creates the file 0600, so the content is never readable by others.
    const int fd = ::mkstemp(templ.data());
    if (fd < 0) {
        setError(error, systemError(QStringLiteral("cannot create"), filePath));
        return false;
    }
    qint64 written = 0;
    while (written < data.size()) {
        const ssize_t n =
            ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += n;
    }
    bool ok = written == data.size();
    if (!ok) {
        setError(error, systemError(QStringLiteral("cannot write"), filePath));
    } else if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        setError(error, systemError(QStringLiteral("cannot write"), filePath));
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        setError(error, systemError(QStringLiteral("cannot write"), filePath));
        ok = false;
    }
    if (ok && ::rename(templ.constData(), QFile::encodeName(filePath).constData()) != 0) {
        setError(error, systemError(QStringLiteral("cannot move into place"), filePath));
        ok = false;
    }
    if (!ok) {
        ::unlink(templ.constData());
    }
    return ok;
}

} // namespace platform
