#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace platform::linuxnet {

// A file as the kernel knows it, whatever name leads to it.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;

    bool isValid() const { return inode != 0; }
    bool operator==(const FileId& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};

// Who runs a process and what: the file its executable is (/proc/PID/exe,
// never its name), its real and effective user and its command line.
struct ProcessIdentity {
    qint64 pid = 0;
    FileId program;
    qint64 realUid = -1;
    qint64 effectiveUid = -1;
    QStringList arguments;
};

// The file at the path (links followed); invalid when there is none.
FileId fileIdOf(const QString& path);

// The ids of the running processes, in ascending order.
QList<qint64> runningProcessIds();

// The command line of the process (at most kCommandLineBytes); empty when it
// cannot be read or is longer. Only a first look: what is trusted comes from
// readProcessIdentity.
QStringList commandLineOf(qint64 pid);

// Everything through one descriptor of /proc/PID, between two reads of its
// start time and of its program that must agree: a process that ended, whose
// id went to another process or that ran another program meanwhile gives
// false and the reason.
bool readProcessIdentity(qint64 pid, ProcessIdentity* identity, QString* why);

constexpr int kCommandLineBytes = 64 * 1024;

// The start time (field 22) of /proc/PID/stat; -1 when it has none.
qint64 startTimeOfStat(const QByteArray& stat);
// The real and effective user of the "Uid:" line of /proc/PID/status.
bool uidsOfStatus(const QByteArray& status, qint64* realUid, qint64* effectiveUid);
// The arguments of /proc/PID/cmdline (NUL-separated).
QStringList argumentsOfCommandLine(const QByteArray& commandLine);

} // namespace platform::linuxnet
