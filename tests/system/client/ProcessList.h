#pragma once

// The processes of the test's private process namespace, as /proc shows them.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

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

// Live processes whose command name is `name`.
inline QList<qint64> named(const QByteArray& name) {
    QList<qint64> found;
    for (qint64 pid : allPids()) {
        if (readProcFile(pid, "comm").trimmed() == name && !isZombie(pid)) {
            found.append(pid);
        }
    }
    return found;
}

// Live processes with `text` in one of their arguments (the program's own
// name included): what runs from a folder, and the sudo that started it.
inline QStringList mentioning(const QByteArray& text) {
    QStringList found;
    for (qint64 pid : allPids()) {
        const QByteArray cmdline = readProcFile(pid, "cmdline");
        if (cmdline.contains(text) && !isZombie(pid)) {
            QByteArray shown = cmdline;
            shown.replace('\0', ' ');
            found.append(QStringLiteral("%1: %2").arg(pid).arg(QString::fromUtf8(shown.trimmed())));
        }
    }
    return found;
}

} // namespace processlist
