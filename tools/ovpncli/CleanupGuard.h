#pragma once

#include <QString>

// A small process that outlives ovpncli to clean up after it when it is
// killed (SIGKILL leaves no chance to do it itself): it removes ovpncli's
// private folder, puts back the DNS settings that ovpncli changed and takes
// its run off the record.
//
// It is forked first thing in main(), while the program still has one
// thread, and set apart (a session of its own, named "ovpncli-guard", deaf to
// the stop signals, so that neither the disconnect command nor a terminal
// ends it). It waits for the end of a pipe whose writing end only ovpncli
// holds; that end comes however ovpncli ends.
class CleanupGuard {
public:
    // Starts the guard; false when it could not (ovpncli then runs without).
    static bool start();
    // What the guard cleans up should ovpncli end without doing it.
    static void watchFolder(const QString& path);
    static void watchDns(const QString& stateFolder);
    // The run's record in the state folder.
    static void watchRecord();

private:
    [[noreturn]] static void run(int readFd, long ovpncliPid, unsigned long long ovpncliStart);
};
