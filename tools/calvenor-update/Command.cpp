/*
 * Starts programs with fork and execve and collects own children, with or without a time bound. A
 * child's signals and standard files are set up between fork and execve, so the program does not
 * inherit the ignored signals of this process. Queries collect output through a pipe under a
 * deadline, while runToEnd hands over a descriptor and waits without one. The waiting functions
 * rely on the child not having been collected yet, because its id could otherwise belong to
 * another process.
 */
#include "Command.h"

#include "OwnedFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Shared by ignoreCallerSignals and resetSignals, so that each signal ignored here gets its
// default handling back in a child.
const int kCallerSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP,
                              SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2, SIGALRM};

// In the child: default signal handling, no blocked signals.
void resetSignals() {
    // An ignored signal stays ignored across execve, and so does the signal mask; both must be
    // reset before the program starts.
    for (int signo : kCallerSignals) {
        signal(signo, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void execute(const std::vector<std::string>& arguments) {
    // The arrays only point into the strings, so arguments and variables must live until execve
    // has replaced this process.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const std::vector<std::string> variables = Command::environment();
    std::vector<char*> envp;
    for (const std::string& variable : variables) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; 127 is also what a shell reports for a command it cannot
    // find.
    _exit(127);
}

// Standard input from the null device, output and error as given.
bool wireStandardFiles(int output, int error) {
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The copies made by dup2 lack the close-on-exec flag, so 0, 1 and 2 stay open in the program
    // while the originals close.
    return null >= 0 && dup2(null, 0) == 0 && dup2(output, 1) == 1 && dup2(error, 2) == 2;
}

} // namespace

int64_t Command::nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int Command::waitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

int Command::waitWithin(pid_t pid, int boundMs) {
    // Not collected yet: the id is still this child's.
    const rootbase::OwnedFd pidfd(int(syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd.valid()) {
        pollfd ended{pidfd.get(), POLLIN, 0};
        const int64_t deadline = nowMs() + boundMs;
        for (;;) {
            const int64_t left = deadline - nowMs();
            // Polls once even when no time is left, so a child that has already ended is still
            // collected with a bound of 0.
            const int ready = poll(&ended, 1, left > 0 ? int(left) : 0);
            if (ready > 0) {
                break;
            }
            if ((ready < 0 && errno != EINTR) || left <= 0) {
                return -2;
            }
        }
    }
    // Once the pidfd has reported the end, this returns at once and collects the child.
    return waitForExit(pid);
}

int Command::killAndWait(pid_t pid) {
    kill(pid, SIGKILL); // not collected yet: the id is still this child's
    return waitWithin(pid, EndBoundMs);
}

std::vector<std::string> Command::environment() {
    return {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C",
            "DEBIAN_FRONTEND=noninteractive"};
}

void Command::ignoreCallerSignals() {
    for (int signo : kCallerSignals) {
        signal(signo, SIG_IGN);
    }
}

Command::Result Command::query(const std::vector<std::string>& arguments, int timeoutMs,
                               size_t outputLimit) {
    Result result;
    int ends[2];
    if (arguments.empty() || pipe2(ends, O_CLOEXEC) != 0) {
        return result;
    }
    rootbase::OwnedFd readEnd(ends[0]);
    rootbase::OwnedFd writeEnd(ends[1]);
    const pid_t pid = fork();
    if (pid < 0) {
        return result;
    }
    if (pid == 0) {
        resetSignals();
        if (!wireStandardFiles(writeEnd.get(), 2)) {
            _exit(127);
        }
        execute(arguments);
    }
    writeEnd.reset();
    const int64_t deadline = nowMs() + timeoutMs;
    char buffer[8192];
    for (;;) {
        const int64_t left = deadline - nowMs();
        if (left <= 0) {
            // The result keeps exited false here, though it may already hold part of the output.
            killAndWait(pid);
            return result;
        }
        pollfd watch{readEnd.get(), POLLIN, 0};
        if (poll(&watch, 1, int(left)) <= 0) {
            continue;
        }
        const ssize_t n = read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // Output past the limit is still read and dropped, or the program would block on a full
        // pipe. At 65536, eight full reads of 8192 fill the result and the ninth adds nothing.
        if (result.output.size() < outputLimit) {
            result.output.append(buffer, std::min(size_t(n), outputLimit - result.output.size()));
        }
    }
    const int status = waitForExit(pid);
    // The sign is tested first, because -1 from waitForExit is no wait status to take apart.
    result.exited = status >= 0 && WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    return result;
}

int Command::runToEnd(const std::vector<std::string>& arguments, int outputFd) {
    if (arguments.empty()) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // Must run in the child, which is no process group leader after fork; setsid fails for a
        // leader.
        setsid();
        resetSignals();
        if (!wireStandardFiles(outputFd, outputFd)) {
            _exit(127);
        }
        execute(arguments);
    }
    return waitForExit(pid);
}
