#pragma once

// The processes of the stand-in ovpncli of the client's tests, as they run
// through sudo: its runs (the clients) and its "--stop" commands, by command
// name and arguments (the test namespace holds only the tests' own processes).

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace standin {

inline QByteArray readProcFile(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.read(65536) : QByteArray();
}

// The stand-in's live processes: its "--stop" commands, or its runs. A
// shell stand-in's subshell carries its name for a moment before it runs a
// command: a child of a process of the same name is left out.
inline QList<qint64> processes(bool stops) {
    const auto named = [](qint64 pid) { return readProcFile(pid, "comm").trimmed() == "ovpncli"; };
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || !named(pid)) {
            continue;
        }
        const QByteArray stat = readProcFile(pid, "stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // Ended but not yet reaped, or a subshell.
        if (fields.value(0) == "Z" || named(fields.value(1).toLongLong())) {
            continue;
        }
        if (readProcFile(pid, "cmdline").split('\0').contains("--stop") == stops) {
            found.append(pid);
        }
    }
    return found;
}

inline QList<qint64> clientsRunning() {
    return processes(false);
}

inline QList<qint64> stopCommandsRunning() {
    return processes(true);
}

} // namespace standin
