#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

// One process as the kernel's process table (/proc) shows it.
struct ProcessRecord {
    qint64 pid = 0;
    uid_t realUid = uid_t(-1);
    // The executable file the process runs; for a script, its interpreter.
    QString program;
    // The command line, the program's own name first.
    QStringList arguments;
};

// The kernel's process table. Reads only what the kernel keeps for each
// process; the command line is read only on request, since a process can
// rewrite its own.
class ProcessTable {
public:
    // Nothing when the process does not exist, has ended or cannot be read.
    static std::optional<ProcessRecord> read(qint64 pid, bool withArguments);
    // The parts alone, for a quick look through the whole table; empty or
    // nothing when unknown.
    static QString executable(qint64 pid);
    static std::optional<uid_t> realUid(qint64 pid);
    static QStringList arguments(qint64 pid);
    static QList<qint64> pids();
};
