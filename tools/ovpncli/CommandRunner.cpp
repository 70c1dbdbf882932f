/*
 * Spawns a program without a shell, collects its output through one pipe and waits for its end
 * through a pidfd, both under a single poll with a fixed deadline. A program that has not finished
 * by then is killed, and the child is reaped in either case. The exit code counts only when
 * finished is set.
 */
#include "CommandRunner.h"

#include "EventLoop.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

CommandRunner::Result CommandRunner::run(const std::string& program,
                                         const std::vector<std::string>& arguments, int timeoutMs) {
    Result result;
    std::vector<std::string> items = {program};
    items.insert(items.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of items, which must stay unchanged until the spawn.
    for (std::string& item : items)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    ::posix_spawnattr_init(&attributes);
    // The child starts from the default signal handling and an empty mask.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        return result;
    }

    // Its output until it has ended, or the time-out.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // One deadline for the whole run: steady output does not extend it.
    const long long deadline = EventLoop::nowMs() + timeoutMs;
    bool outputOpen = true;
    char chunk[1024];
    while (pidfd >= 0) {
        const long long left = deadline - EventLoop::nowMs();
        // poll ignores a negative descriptor, so after the end of the output only the process is
        // waited for.
        struct pollfd fds[2] = {{pidfd, POLLIN, 0}, {outputOpen ? output[0] : -1, POLLIN, 0}};
        const int ready = left > 0 ? ::poll(fds, 2, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        // Output goes before the exit: when both are ready, what the program left in the pipe is
        // read first.
        if (fds[1].revents) {
            const ssize_t n = ::read(output[0], chunk, sizeof chunk);
            // The size is tested before the append, so the result can reach 4095 + 1024 = 5119
            // bytes. Later output is still read but dropped, or a full pipe would block the
            // program.
            if (n > 0 && result.output.size() < kMaxOutput)
                result.output.append(chunk, static_cast<size_t>(n));
            if (n == 0 || (n < 0 && errno != EINTR))
                outputOpen = false;
        } else if (fds[0].revents) {
            result.finished = true;
            break;
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    ::close(output[0]);
    int status = 0;
    // Not reaped yet, so the pid still belongs to this child.
    if (!result.finished)
        ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!result.finished)
        return result;
    // A program ended by a signal has finished set but keeps exitCode -1.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}
