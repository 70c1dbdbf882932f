#pragma once

#include <string>

// A small process that outlives ovpncli to clean up after it when it is
// killed (SIGKILL leaves no chance to do it itself): it removes ovpncli's
// private folder, puts back the DNS settings that ovpncli changed and takes
// its run off the record.
//
// It is forked first thing in main(), while the program still has one
// thread, and set apart (a session of its own, named "ovpncli-guard", deaf to
// the stop signals, so that neither a stop nor a terminal ends it). Run as
// root, it restores the machine for every user, so it leaves the caller's
// reach at once: the system's limits and the shared control group that only
// root may write (rootbase::ControlGroups). A cgroup.kill or a logout that
// ends the caller's ovpncli does not end it. It waits for the end
// of a pipe whose writing end only ovpncli holds; that end comes however
// ovpncli ends.
class CleanupGuard {
public:
    static constexpr size_t kMaxMessages = 64 * 1024;
    // How long a run that is about to change the machine's DNS waits to hear
    // where the guard runs.
    static constexpr int kPlacementWaitMs = 2000;

    // Starts the guard; false when it could not (ovpncli then runs without).
    static bool start();
    // Says (ovpncli's standard error, once) when the guard could not leave
    // the caller's reach, or has gone; waits for its word at most waitMs.
    static void reportPlacement(int waitMs);
    // What the guard cleans up should ovpncli end without doing it.
    static void watchFolder(const std::string& path);
    // The DNS backup in the state folder; resolvectl is the program that
    // takes back a systemd-resolved change.
    static void watchDns(const std::string& resolvectl);
    // The run's record in the state folder.
    static void watchRecord();

private:
    [[noreturn]] static void run(int readFd, int placementFd, int ovpncliPid,
                                 unsigned long long ovpncliStart);
    // Leaves the caller's reach; what to tell ovpncli (empty: all is well).
    static std::string leaveCaller();
};
