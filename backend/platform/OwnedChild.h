#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <sys/types.h>

namespace platform {

// A program this process started and still holds. The hold is a pidfd taken
// while the child cannot have been reaped yet, so a signal through it reaches
// that child or nobody: never a process that took its id after it ended, and
// never one whose id came from a file or a peer. Thread-safe.
class OwnedChild {
public:
    OwnedChild() = default;
    // Lets a running child run on; only the hold ends.
    ~OwnedChild();
    OwnedChild(const OwnedChild&) = delete;
    OwnedChild& operator=(const OwnedChild&) = delete;

    // Runs the program file behind programFd (see Folder::openProgram) under
    // the name argv0 with the arguments, in a session of its own and with its
    // standard input from /dev/null. False, with error set, when it could not
    // be run or while an earlier child still runs.
    bool start(int programFd, const QString& argv0, const QStringList& arguments, QString* error);

    // Whether the child runs; an ended child is reaped here.
    bool isRunning();
    // Its process id while it runs; 0 otherwise.
    qint64 pid();
    // Sends the signal to the running child; false when none runs.
    bool signal(int signo);
    // Waits, without an event loop, until the child has ended; true when none runs.
    bool waitForEnd(int timeoutMs);

private:
    bool runningLocked();

    std::mutex m_mutex;
    int m_pidfd = -1;
    pid_t m_pid = 0;
    bool m_running = false;
};

} // namespace platform
