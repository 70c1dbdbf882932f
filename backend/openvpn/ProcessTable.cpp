/*
 * Reads facts about processes from the text files and links under /proc. read() joins the separate
 * lookups into one record and gives nothing if the user or the executable cannot be found, while
 * the arguments are optional. Nothing is cached, so two lookups may see a process in different
 * states.
 */
#include "ProcessTable.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <unistd.h>

namespace {

// The kernel marks an executable that was replaced or removed after the start.
const QString kDeletedMark = QStringLiteral(" (deleted)");

// procPath(42, "exe") gives "/proc/42/exe".
QString procPath(qint64 pid, const char* entry) {
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

QString linkTarget(const QString& path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    // readlink() adds no terminating zero and cuts a long target silently. A completely filled
    // buffer may therefore hold a cut path and is treated as a failure.
    if (n <= 0 || size_t(n) >= sizeof buffer) {
        return QString();
    }
    return QFile::decodeName(QByteArray(buffer, int(n)));
}

} // namespace

std::optional<ProcessRecord> ProcessTable::read(qint64 pid, bool withArguments) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::optional<uid_t> uid = realUid(pid);
    if (!uid) {
        return std::nullopt;
    }
    ProcessRecord record;
    record.pid = pid;
    record.realUid = *uid;
    record.program = executable(pid);
    if (record.program.isEmpty()) {
        return std::nullopt;
    }
    if (withArguments) {
        record.arguments = arguments(pid);
    }
    return record;
}

QString ProcessTable::executable(qint64 pid) {
    // Empty for a process that has ended and waits to be reaped.
    QString program = linkTarget(procPath(pid, "exe"));
    // Without this, a program replaced on disk while running would no longer compare equal to its
    // own path.
    if (program.endsWith(kDeletedMark)) {
        program.chop(kDeletedMark.size());
    }
    return program;
}

std::optional<uid_t> ProcessTable::realUid(qint64 pid) {
    QFile status(procPath(pid, "status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            bool ok = false;
            // The first number is the real user id: "Uid:\t1000\t0\t0\t0" becomes "1000 0 0 0" and
            // yields 1000.
            const uint uid = line.mid(4).simplified().split(' ').value(0).toUInt(&ok);
            return ok ? std::optional<uid_t>(uid_t(uid)) : std::nullopt;
        }
    }
    return std::nullopt;
}

QStringList ProcessTable::arguments(qint64 pid) {
    QFile file(procPath(pid, "cmdline"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray bytes = file.readAll();
    // Arguments end with a zero byte, so "a\0b\0" would split into a third, empty one. Only one
    // byte is removed, which keeps a genuinely empty last argument.
    if (bytes.endsWith('\0')) {
        bytes.chop(1);
    }
    if (bytes.isEmpty()) {
        return {};
    }
    QStringList arguments;
    for (const QByteArray& piece : bytes.split('\0')) {
        arguments.append(QFile::decodeName(piece));
    }
    return arguments;
}

QList<qint64> ProcessTable::pids() {
    QList<qint64> found;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Drops the entries of /proc that are not processes, such as "sys".
        if (ok && pid > 0) {
            found.append(pid);
        }
    }
    return found;
}
