#pragma once

// The processes of the test's private process namespace, as /proc shows them.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

namespace processlist {

inline QByteArray readProcFile(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QList<qint64> allPids() {
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric) {
            pids.append(pid);
        }
    }
    return pids;
}

// A zombie has ended; only its parent has not collected it yet.
inline bool isZombie(qint64 pid) {
    const QByteArray stat = readProcFile(pid, "stat");
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

// The mount namespace of a process; empty where it cannot be read (a normal
// user does not see root's).
inline QByteArray mountNamespace(const QByteArray& pid) {
    char target[128];
    const QByteArray link = "/proc/" + pid + "/ns/mnt";
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    return length > 0 ? QByteArray(target, int(length)) : QByteArray();
}

// Tests beside this one run the product in views of their own, each its own
// mount namespace; what this test starts shares this one's. A process whose
// namespace cannot be read counts as ours.
inline bool ofThisView(qint64 pid) {
    static const QByteArray ours = mountNamespace("self");
    const QByteArray theirs = mountNamespace(QByteArray::number(pid));
    return theirs.isEmpty() || theirs == ours;
}

// Live processes of this view whose command name is `name`.
inline QList<qint64> named(const QByteArray& name) {
    QList<qint64> found;
    for (qint64 pid : allPids()) {
        if (readProcFile(pid, "comm").trimmed() == name && !isZombie(pid) && ofThisView(pid)) {
            found.append(pid);
        }
    }
    return found;
}

// Whether one of the arguments is `path` or lies below it.
inline bool hasArgumentAt(const QByteArray& cmdline, const QByteArray& path) {
    for (const QByteArray& argument : cmdline.split('\0')) {
        if (argument == path || argument.startsWith(path + '/')) {
            return true;
        }
    }
    return false;
}

// Live processes of this view with an argument (the program's own name
// included) at `path` or below it: what runs from a folder, and the sudo that
// started it.
inline QStringList mentioning(const QByteArray& path) {
    QStringList found;
    for (qint64 pid : allPids()) {
        const QByteArray cmdline = readProcFile(pid, "cmdline");
        if (hasArgumentAt(cmdline, path) && !isZombie(pid) && ofThisView(pid)) {
            QByteArray shown = cmdline;
            shown.replace('\0', ' ');
            found.append(QStringLiteral("%1: %2").arg(pid).arg(QString::fromUtf8(shown.trimmed())));
        }
    }
    return found;
}

} // namespace processlist
