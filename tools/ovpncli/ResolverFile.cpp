#include "ResolverFile.h"

#include "FileDescriptor.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(const QString& what, const QString& path) {
    return QStringLiteral("%1 %2: %3")
        .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// The regular file at path (not following a link), or false.
bool readRegular(const QByteArray& path, QByteArray* content, struct stat* st) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool ok = ::fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_size <= ResolverFile::kMaxSize;
    QByteArray data;
    char buffer[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || data.size() + n > ResolverFile::kMaxSize)
            ok = false;
        if (n <= 0)
            break;
        data.append(buffer, static_cast<int>(n));
    }
    ::close(fd);
    if (ok)
        *content = data;
    return ok;
}

// Rewrites the regular file in place with the given owner and mode.
bool rewriteInPlace(const QByteArray& path, const QByteArray& content, const DnsBackup* owner,
                    QString* error) {
    const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(QStringLiteral("cannot write"), QFile::decodeName(path));
        return false;
    }
    bool ok = FileDescriptor::writeAll(fd, content.toStdString());
    if (ok && owner) {
        ok = ::fchmod(fd, owner->mode) == 0 && ::fchown(fd, owner->uid, owner->gid) == 0;
    }
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        *error = systemError(QStringLiteral("cannot write"), QFile::decodeName(path));
    return ok;
}

// A new file or link beside path, moved over it.
bool replace(const QByteArray& path, const QByteArray& content, bool asLink, QString* error) {
    const QFileInfo info(QFile::decodeName(path));
    const QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                              info.fileName() + QStringLiteral(".ovpncli"));
    ::unlink(temp.constData());
    bool ok = false;
    if (asLink) {
        ok = ::symlink(content.constData(), temp.constData()) == 0;
    } else {
        const int fd =
            ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        ok = fd >= 0 && FileDescriptor::writeAll(fd, content.toStdString()) &&
             ::fchmod(fd, 0644) == 0;
        if (fd >= 0 && ::close(fd) != 0)
            ok = false;
    }
    if (ok)
        ok = ::rename(temp.constData(), path.constData()) == 0;
    if (!ok) {
        *error = systemError(QStringLiteral("cannot replace"), QFile::decodeName(path));
        ::unlink(temp.constData());
    }
    return ok;
}

QList<QByteArray> linesStartingWith(const QByteArray& text, const QList<QByteArray>& keys) {
    QList<QByteArray> found;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        for (const QByteArray& key : keys) {
            if (trimmed.startsWith(key + ' ') || trimmed.startsWith(key + '\t'))
                found.append(trimmed);
        }
    }
    return found;
}

} // namespace

QByteArray ResolverFile::render(const DnsSettings& settings, const QByteArray& previous) {
    QByteArray out = "# Written by ovpncli while the VPN tunnel";
    if (!settings.device.isEmpty())
        out += " on " + settings.device;
    out += " is up; the previous file comes back when it goes down.\n";
    // The C library reads three name servers at most.
    for (const QByteArray& server : settings.servers.mid(0, 3))
        out += "nameserver " + server + '\n';
    if (!settings.searchDomains.isEmpty()) {
        QByteArray search = "search";
        for (const QByteArray& domain : settings.searchDomains)
            search += ' ' + domain;
        out += search + '\n';
    } else {
        for (const QByteArray& line : linesStartingWith(previous, {"search", "domain"}))
            out += line + '\n';
    }
    for (const QByteArray& line : linesStartingWith(previous, {"options"}))
        out += line + '\n';
    return out;
}

bool ResolverFile::capture(const QString& path, DnsBackup* backup, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    backup->method = DnsBackup::Method::File;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT) {
            *error = systemError(QStringLiteral("cannot inspect"), path);
            return false;
        }
        backup->kind = DnsBackup::Kind::Absent;
        backup->previous.clear();
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(native.constData(), target, sizeof target - 1);
        if (n <= 0) {
            *error = systemError(QStringLiteral("cannot read the link"), path);
            return false;
        }
        backup->kind = DnsBackup::Kind::SymbolicLink;
        backup->previous = QByteArray(target, static_cast<int>(n));
        return true;
    }
    if (!readRegular(native, &backup->previous, &st)) {
        *error =
            QStringLiteral("%1 is not a readable file of at most %2 bytes").arg(path).arg(kMaxSize);
        return false;
    }
    backup->kind = DnsBackup::Kind::RegularFile;
    backup->mode = st.st_mode & 07777;
    backup->uid = st.st_uid;
    backup->gid = st.st_gid;
    return true;
}

bool ResolverFile::write(const QString& path, const QByteArray& content, const DnsBackup& before,
                         QString* error) {
    const QByteArray native = QFile::encodeName(path);
    if (before.kind == DnsBackup::Kind::RegularFile)
        return rewriteInPlace(native, content, nullptr, error);
    return replace(native, content, false, error);
}

bool ResolverFile::restore(const QString& path, const DnsBackup& backup, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    QByteArray current;
    struct stat st {};
    if (!readRegular(native, &current, &st) || current != backup.written) {
        *error = QStringLiteral("%1 was changed by another program; it stays as it is").arg(path);
        return false;
    }
    switch (backup.kind) {
    case DnsBackup::Kind::RegularFile:
        return rewriteInPlace(native, backup.previous, &backup, error);
    case DnsBackup::Kind::SymbolicLink:
        return replace(native, backup.previous, true, error);
    case DnsBackup::Kind::Absent:
        if (::unlink(native.constData()) != 0) {
            *error = systemError(QStringLiteral("cannot remove"), path);
            return false;
        }
        return true;
    }
    return false;
}
