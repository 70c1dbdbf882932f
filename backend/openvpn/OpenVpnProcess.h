#pragma once

#include "Folder.h"

#include <QString>
#include <QStringList>

// The service's OpenVPN: the one child that the service started from its
// program folder and still holds. No other process is ever taken for it: not
// by a pid file, a name or a program, so another user's OpenVPN, the
// machine's own, or a process whose id a file names is never signalled.
class OpenVpnProcess {
public:
    // Runs the program `name` of the folder (a regular file, opened once and
    // run by that descriptor) under its path with the arguments. False, with
    // error, when it could not run or ours still runs.
    static bool start(const platform::Folder& folder, const QString& name,
                      const QStringList& arguments, QString* error);
    static bool isRunning();
    // Its process id while it runs; 0 otherwise.
    static qint64 pid();
    // Asks our OpenVPN to end (SIGTERM); false when none runs.
    static bool terminate();
    // Waits up to timeoutMs, without an event loop, until ours has ended;
    // true when none runs.
    static bool waitForEnd(int timeoutMs);
};
