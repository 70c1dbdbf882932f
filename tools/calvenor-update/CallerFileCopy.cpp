/*
 * Copies one file through a forked child that holds only the caller's rights, so the root process
 * sees bytes from a pipe and never the path itself. The child checks and reads the file, and its
 * exit code carries the reason when it fails. The parent polls the pipe against one deadline,
 * counts the bytes again and hands them to the sink. The end of the pipe alone does not prove
 * success: the exit status decides that. The sink may therefore have taken bytes before a copy
 * returns false, and whoever calls it must be ready to discard them.
 */
#include "CallerFileCopy.h"

#include "Command.h"
#include "OwnedFd.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// The reading child's exit codes; an open that fails exits with
// kOpenFailed + errno.
constexpr int kNotRegular = 2;
constexpr int kTooLarge = 3;
constexpr int kReadFailed = 4;
constexpr int kDropFailed = 5;
// Leaves codes 64 to 253 for errno values 0 to 189, clear of the small codes above and within the
// 8 bits of an exit status.
constexpr int kOpenFailed = 64;
constexpr int kPipeFd = 3;

// Runs in the child: never returns.
[[noreturn]] void readAsCaller(const Caller& caller, const std::string& path, uint64_t limit,
                               int pipeFd) {
    // Nothing of the caller's standard files either: a reader left behind (held
    // by the file's file system) keeps no pipe of the caller's open.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // These steps come before the descriptors above 3 are closed, since the pipe's end may itself
    // lie there. Failures leave through _exit, so the exit handlers and buffered output inherited
    // from the parent are not run a second time.
    if (null < 0 || dup2(null, 0) != 0 || dup2(null, 1) != 1 || dup2(null, 2) != 2 ||
        dup2(pipeFd, kPipeFd) < 0) {
        _exit(kReadFailed);
    }
    // Nothing of the root process's open files stays with the caller's rights.
    if (close_range(kPipeFd + 1, ~0U, 0) != 0 || !caller.dropTo()) {
        _exit(kDropFailed);
    }
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here; with it the open
    // returns and the type check below turns the FIFO away.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // For example ENOENT (2) gives 66, which childProblem turns back into 2 for strerror. An
        // errno outside 1 to 189 is sent as plain 64.
        _exit(kOpenFailed + (errno > 0 && errno < 190 ? errno : 0));
    }
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read even if the name is replaced meanwhile.
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        _exit(kNotRegular);
    }
    if (status.st_size < 0 || uint64_t(status.st_size) > limit) {
        _exit(kTooLarge);
    }
    char buffer[65536];
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            _exit(kReadFailed);
        }
        if (n == 0) {
            _exit(0);
        }
        // The size seen by fstat is not enough, as a file can grow while it is read. With a limit
        // of 100000, a first block of 65536 is passed on; a second full one makes 131072 and ends
        // the child before it is written.
        total += uint64_t(n);
        if (total > limit) {
            _exit(kTooLarge);
        }
        if (!rootbase::OwnedFd::writeAll(kPipeFd, buffer, size_t(n))) {
            _exit(kReadFailed);
        }
    }
}

} // namespace

// Takes a raw wait status, not an exit code: a negative value means that the status could not be
// collected.
std::string CallerFileCopy::childProblem(int waitStatus, uint64_t limit) {
    if (waitStatus < 0) {
        return "the reading process was lost";
    }
    if (!WIFEXITED(waitStatus)) {
        return "the reading process was ended by a signal";
    }
    const int code = WEXITSTATUS(waitStatus);
    switch (code) {
    case 0:
        return std::string();
    case kNotRegular:
        return "it is not a regular file";
    case kTooLarge:
        return "it is larger than " + std::to_string(limit) + " bytes";
    case kReadFailed:
        return "it cannot be read";
    case kDropFailed:
        return "the caller's rights could not be taken on";
    default:
        break;
    }
    if (code >= kOpenFailed && code < kOpenFailed + 190) {
        return std::string("the caller cannot open it: ") + std::strerror(code - kOpenFailed);
    }
    return "the reading process failed (" + std::to_string(code) + ")";
}

bool CallerFileCopy::copy(const Caller& caller, const std::string& path, uint64_t limit,
                          int timeoutMs, const Sink& sink, std::string& error, pid_t& leftBehind) {
    leftBehind = 0;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    rootbase::OwnedFd readEnd(ends[0]);
    rootbase::OwnedFd writeEnd(ends[1]);
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("no reading process: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        readAsCaller(caller, path, limit, writeEnd.get());
    }
    // While this process holds a write end, the read below would never report the end of the
    // bytes.
    writeEnd.reset();

    // Used on each path that gives up, so that the child is either collected or reported in
    // leftBehind.
    const auto stopChild = [pid, &leftBehind] {
        if (Command::killAndWait(pid) == -2) {
            leftBehind = pid;
        }
    };
    const int64_t deadline = Command::nowMs() + timeoutMs;
    uint64_t total = 0;
    char buffer[65536];
    for (;;) {
        const int64_t left = deadline - Command::nowMs();
        if (left <= 0) {
            stopChild();
            error = "it was not read within " + std::to_string(timeoutMs / 1000) + " s";
            if (leftBehind) {
                error += " (its reading process, held by the file's file system, was left behind)";
            }
            return false;
        }
        pollfd watch{readEnd.get(), POLLIN, 0};
        const int ready = poll(&watch, 1, int(left));
        if (ready < 0 && errno != EINTR) {
            stopChild();
            error = std::string("waiting for its bytes failed: ") + std::strerror(errno);
            return false;
        }
        // A poll that timed out or was interrupted goes back to the deadline check, which alone
        // decides when to stop.
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            stopChild();
            error = std::string("reading its bytes failed: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            break;
        }
        // The child stops at the limit by itself; counting here keeps the bound even if it does
        // not.
        total += uint64_t(n);
        if (total > limit) {
            stopChild();
            error = "it is larger than " + std::to_string(limit) + " bytes";
            return false;
        }
        if (!sink(buffer, size_t(n))) {
            stopChild();
            error = "its copy could not be written";
            return false;
        }
    }
    // Its end follows at once, unless its file's file system holds it (a close
    // there may wait for an answer).
    const int64_t left = deadline - Command::nowMs();
    // The wait shares the deadline of the reading. With no time left, a bound of 0 still collects
    // a child that has already ended.
    const int status = Command::waitWithin(pid, left > 0 ? int(left) : 0);
    if (status == -2) {
        stopChild();
        error = "its reading process did not end within " + std::to_string(timeoutMs / 1000) +
                " s" + (leftBehind ? " and was left behind" : "");
        return false;
    }
    error = childProblem(status, limit);
    return error.empty();
}
