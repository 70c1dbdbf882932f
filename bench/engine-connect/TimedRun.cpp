/*
 * Takes a clock reading, spawns a program and loops in poll() with whatever time is left, until an
 * awaited text or state turns up, the stream ends or the time is gone. One call searches the
 * program's merged output; the other also listens on a Unix socket and plays the management client
 * there, line by line. Both leave the loop by the same way out, which ends the child before the
 * tail is handed back, so a failed run shows as done still at -1. No state outlives a call; child,
 * buffers and sockets are locals.
 */
#include "TimedRun.h"

#include "Credentials.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kEndTimeoutMs = 10000;

// The monotonic clock does not jump when the system time is set, so differences stay valid.
long long nowNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double msSince(long long startNs) {
    return static_cast<double>(nowNs() - startNs) / 1e6;
}

// A spawned program with its merged output on a pipe and a pidfd.
struct Child {
    pid_t pid = -1;
    int output = -1;
    int pidfd = -1;
};

// The first argument must be a path, since posix_spawn does not search PATH. On failure both pipe
// ends are closed again and the caller has nothing to end.
bool spawn(const std::vector<std::string>& arguments, Child* child) {
    // argv points into these copies, which must live until posix_spawn returns.
    std::vector<std::string> items = arguments;
    std::vector<char*> argv;
    for (std::string& item : items)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    int output[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies that dup2 makes
    // on 1 and 2 stay open there. The parent closes its write end below, or it would never read an
    // end of the output.
    if (::pipe2(output, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    const int spawned =
        ::posix_spawn(&child->pid, argv.front(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        return false;
    }
    child->output = output[0];
    // A pidfd becomes readable when the process ends, which lets end() wait for that with a
    // timeout. If the call fails it is -1, and end() sends SIGKILL without waiting.
    child->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child->pid, 0));
    return true;
}

// SIGTERM, then SIGKILL when it has not ended in time; always reaped.
void end(Child* child) {
    if (child->pid <= 0)
        return;
    ::kill(child->pid, SIGTERM);
    struct pollfd pfd = {child->pidfd, POLLIN, 0};
    if (child->pidfd < 0 || ::poll(&pfd, 1, kEndTimeoutMs) <= 0)
        ::kill(child->pid, SIGKILL);
    // Until this reaps the child its pid cannot be reused, so the signals above cannot hit another
    // process.
    while (::waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(child->output);
    if (child->pidfd >= 0)
        ::close(child->pidfd);
    child->pid = -1;
}

// Appends what fd holds now; false at its end or on an error.
bool readInto(int fd, std::string* buffer) {
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // An interrupted read appends nothing but counts as success; the caller just polls again.
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0)
        return false;
    buffer->append(chunk, static_cast<size_t>(n));
    return true;
}

// The last few KiB: enough for a mark to come and for the lines of a failure.
std::string lastBytes(const std::string& text) {
    constexpr size_t kKept = 4096;
    return text.size() > kKept ? text.substr(text.size() - kKept) : text;
}

bool sendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // With MSG_NOSIGNAL a peer that has gone gives an error here instead of a SIGPIPE that
        // would end the bench.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int listenAt(const std::string& path) {
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Leaves room for the terminating zero, which the zeroed address supplies. The unlink below
    // clears a socket file left at this path, on which bind would fail.
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.data(), path.size());
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the management client does with one line; true once it says CONNECTED.
bool answer(const std::string& line, int fd, const std::string& username,
            const std::string& password) {
    // Both commands go out together at the request for the name and password. A failed send is not
    // reported here; the caller notices a lost peer at its next read.
    if (line.rfind(">PASSWORD:Need 'Auth'", 0) == 0) {
        Credentials credentials;
        credentials.username = username;
        credentials.password = password;
        sendAll(fd, credentials.usernameCommand() + '\n' + credentials.passwordCommand() + '\n');
        return false;
    }
    // >STATE:time,CONNECTED,...
    const size_t comma = line.find(',');
    // For ">STATE:1700000000,CONNECTED,SUCCESS" the first comma ends the time, and the ten
    // characters after it must be "CONNECTED,". A state such as RECONNECTING does not match.
    return line.rfind(">STATE:", 0) == 0 && comma != std::string::npos &&
           line.compare(comma + 1, 10, "CONNECTED,") == 0;
}

} // namespace

TimedRun::Times TimedRun::untilOutput(const std::vector<std::string>& argv, const std::string& text,
                                      const std::string& mark, int timeoutMs) {
    Times times;
    const long long start = nowNs();
    Child child;
    if (!spawn(argv, &child))
        return times;
    std::string output;
    while (times.done < 0) {
        // With a limit of 30000 and 1200.7 ms gone, 28800 ms are left, so the limit covers the
        // whole run and not each wait.
        const int left = timeoutMs - static_cast<int>(msSince(start));
        struct pollfd pfd = {child.output, POLLIN, 0};
        if (left <= 0 || ::poll(&pfd, 1, left) <= 0 || !readInto(child.output, &output))
            break;
        // The whole output is searched after each read, so a text split over two reads is still
        // found. The mark comes first, as one read may bring both.
        if (times.mark < 0 && !mark.empty() && output.find(mark) != std::string::npos)
            times.mark = msSince(start);
        if (output.find(text) != std::string::npos)
            times.done = msSince(start);
    }
    end(&child);
    times.tail = lastBytes(output);
    return times;
}

TimedRun::Times TimedRun::untilManagementConnected(const std::vector<std::string>& argv,
                                                   const std::string& socketPath,
                                                   const std::string& username,
                                                   const std::string& password,
                                                   const std::string& mark, int timeoutMs) {
    Times times;
    // Listening starts before the spawn, so the child can connect at once, and before the clock,
    // so this set-up is not timed.
    const int listening = listenAt(socketPath);
    if (listening < 0)
        return times;
    const long long start = nowNs();
    Child child;
    if (!spawn(argv, &child)) {
        ::close(listening);
        return times;
    }
    int peer = -1;
    std::string output;
    std::string management;
    while (times.done < 0) {
        const int left = timeoutMs - static_cast<int>(msSince(start));
        // The second slot stands for the listening socket until a client has connected, then for
        // that connection.
        struct pollfd fds[2] = {{child.output, POLLIN, 0},
                                {peer >= 0 ? peer : listening, POLLIN, 0}};
        if (left <= 0 || ::poll(fds, 2, left) <= 0)
            break;
        // poll() also reports a hang-up here; the read then meets the end of the output and the
        // run stops.
        if (fds[0].revents) {
            if (!readInto(child.output, &output))
                break;
            if (times.mark < 0 && !mark.empty() && output.find(mark) != std::string::npos)
                times.mark = msSince(start);
            // Trimmed only after the search; the 4096 bytes kept still hold the beginning of a
            // mark whose rest comes with the next read.
            output = lastBytes(output);
        }
        if (!fds[1].revents)
            continue;
        if (peer < 0) {
            peer = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0 || !sendAll(peer, "state on\n"))
                break;
            // This event belonged to the listening socket; reading the new peer now could block.
            continue;
        }
        if (!readInto(peer, &management))
            break;
        size_t end;
        // One read may bring several lines or part of one; an unfinished line stays in the buffer
        // for the next read.
        while (times.done < 0 && (end = management.find('\n')) != std::string::npos) {
            std::string line = management.substr(0, end);
            management.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (answer(line, peer, username, password))
                times.done = msSince(start);
        }
    }
    end(&child);
    times.tail = output;
    if (peer >= 0)
        ::close(peer);
    ::close(listening);
    ::unlink(socketPath.c_str());
    return times;
}
