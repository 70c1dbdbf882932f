#pragma once

#include "ProcessTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Our OpenVPN: a process of the service's own user that runs the program
// "openvpn" of the application directory. Other programs of that name, and
// that program run by other users, are not ours and are never signalled.
class OpenVpnProcess {
public:
    // Whether the process is an OpenVPN of ours.
    static bool isOurs(qint64 pid);
    // An OpenVPN of ours started to write the pid file, found in the process
    // table; 0 when none runs. Finds it also before it has written the file.
    static qint64 findStartedWithPidFile();
    // The pid file's process when it is ours, else findStartedWithPidFile().
    static qint64 find();

    // Asks our OpenVPN to end (SIGTERM); false when none runs.
    static bool terminate();
    // Waits up to timeoutMs, without an event loop, until no OpenVPN of ours
    // runs; true when none runs.
    static bool waitForEnd(int timeoutMs);

    // What identifies a process as running the program: its executable; or,
    // for a script ("#!"), its interpreter with the script's path after the
    // interpreter's one optional argument, as the kernel starts a script.
    struct Identity {
        QString executable;
        QString interpreter;
        int scriptIndex = 0;
    };
    // programHead is the start of the program file.
    static Identity identify(const QString& program, const QByteArray& programHead);
    static bool runsProgram(const ProcessRecord& process, const Identity& identity);
    static bool runsProgram(const ProcessRecord& process, const QString& program,
                            const QByteArray& programHead);
    static bool namesPidFile(const QStringList& arguments, const QString& pidFile);
};
