#pragma once

#include <string>
#include <sys/types.h>

// A process known by its id and its start time, so that an id that the
// system has given to another process since is never taken for it.
struct ProcessIdentity {
    pid_t pid = 0;
    unsigned long long start = 0; // clock ticks after boot, from /proc/PID/stat

    static ProcessIdentity self();
    // The process that has the id now; pid 0 when there is none.
    static ProcessIdentity of(pid_t pid);

    // The process is still running (not a zombie), started at that time, as
    // root, from the same program as this one.
    bool isLiveOvpncli() const;
    // A pidfd of the process while it is a live ovpncli, else -1. Signals
    // sent through it reach that process or none.
    int openPidfd() const;

    // The program a process runs, as /proc names it ("PATH (deleted)" for a
    // program replaced since it started counts as PATH).
    static std::string programOf(pid_t pid);

private:
    static bool readStat(pid_t pid, char* state, unsigned long long* start);
    static bool runsAsRoot(pid_t pid);
};
