#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// The programs this helper runs as root: an argument list (the program by its
// full path), a fixed environment, the null device as input.
class Command {
public:
    struct Result {
        bool exited = false; // false: not started, ended by a signal or timed out
        int exitCode = -1;
        std::string output; // standard output, at most the limit given
    };

    // Runs a short query to its end within `timeoutMs` (then it is killed);
    // standard error goes to this program's.
    static Result query(const std::vector<std::string>& arguments, int timeoutMs,
                        size_t outputLimit = 65536);

    // Runs the program to its end, however long it takes, with standard output
    // and error going to `outputFd`. It runs in a session of its own with the
    // default signal handling, so nothing that reaches this program (a
    // terminal's or sudo's relayed signal, a closed pipe) reaches it. Its wait
    // status; -1 when it could not be started.
    static int runToEnd(const std::vector<std::string>& arguments, int outputFd);

    // This program leaves the signals that the caller can send through sudo
    // (and a closed pipe) without effect.
    static void ignoreCallerSignals();

    // The environment of every program run: a fixed search path and locale.
    static std::vector<std::string> environment();

    // Waits for the end of an own child, going on after interruptions; its
    // wait status, or -1.
    static int waitForExit(pid_t pid);
    // Waits for the end of an own child that has not been collected at most
    // `boundMs`; its wait status, or -2 when it did not end in time.
    static int waitWithin(pid_t pid, int boundMs);
    // How long an own child may take to end once it is killed: one held in a
    // request of a file system that never answers does not end, even then.
    static constexpr int EndBoundMs = 10000;
    // Kills an own child that has not been collected and waits for its end
    // at most EndBoundMs. Its wait status; -2 when it did not end in time (it
    // is left behind, not collected).
    static int killAndWait(pid_t pid);
    // A monotonic clock for deadlines, in milliseconds.
    static int64_t nowMs();
};
