#pragma once

#include "Caller.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

// Copies a file that the caller names, read with the caller's own rights: a
// child process takes on the caller's user and groups for good, opens the
// path without following a link at its end and without blocking, accepts
// only a regular file of at most `limit` bytes, and passes the bytes back
// over a pipe. This process never opens the path; it bounds what it takes
// (size and time) whatever the child does.
class CallerFileCopy {
public:
    using Sink = std::function<bool(const char* data, size_t size)>;

    // Hands every byte read to `sink` (which may refuse, ending the copy).
    // False with the reason when the caller cannot read the file, it is no
    // regular file, larger than `limit`, or not read within `timeoutMs`. A
    // reading child that did not end within Command::EndBoundMs of being killed is
    // left behind, its id in `leftBehind` (else 0).
    static bool copy(const Caller& caller, const std::string& path, uint64_t limit, int timeoutMs,
                     const Sink& sink, std::string& error, pid_t& leftBehind);

    // What the reading child's exit status means; empty for success.
    static std::string childProblem(int waitStatus, uint64_t limit);
};
