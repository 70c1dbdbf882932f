#pragma once

// The stand-in ovpncli of the client's tests as it runs through sudo: its
// processes, runs (the clients) and "--stop" commands, by command name and
// arguments (the test namespace holds only the tests' own processes); and the
// switches of its "--stop".

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QtTest>

#include <functional>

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
        // Its arguments: none yet while it is still being executed.
        const QByteArray arguments = readProcFile(pid, "cmdline");
        if (!arguments.isEmpty() && arguments.split('\0').contains("--stop") == stops) {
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

// The switches of the stand-in's "--stop": files beside it in its bundle's
// resources, where the stand-in (root, through sudo) reads them.
class StopSwitch {
public:
    explicit StopSwitch(const QString& resources)
        : m_resources(resources) {}

    // How the next "--stop" fails: "refuse", "hang", "slow"; empty for its own way.
    bool set(const QByteArray& failure) const {
        QFile::remove(file("stand-in-stop"));
        return failure.isEmpty() || write(file("stand-in-stop"), failure);
    }
    // Lets every held "--stop" act (each works its own way from then on), and
    // waits until none is left and `stillSeen` (the engine's view) agrees.
    bool releaseAll(const std::function<bool()>& stillSeen = {}) const {
        set(QByteArray());
        write(file("stand-in-stop-release"), QByteArray());
        const bool gone = QTest::qWaitFor(
            [&] { return stopCommandsRunning().isEmpty() && !(stillSeen && stillSeen()); }, 60000);
        QFile::remove(file("stand-in-stop-release"));
        return gone;
    }

private:
    QString file(const char* name) const {
        return m_resources + QLatin1Char('/') + QLatin1String(name);
    }
    static bool write(const QString& path, const QByteArray& content) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               out.write(content) == content.size();
    }

    QString m_resources;
};

} // namespace standin
