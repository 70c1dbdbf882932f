// quillonboot: runs the backend service corvashelm that lies beside it (through
// "sudo -n" unless already root) and passes this program's standard input on to
// the service's, so that the line "quit" ends the service. When its own input
// ends without a "quit" (the client is gone, even killed), it sends "quit"
// itself, so the service never outlives the client. It ends when the service ends.
// The service lets only root and the user that started it use its control
// port; it learns that user from SUDO_UID, which sudo sets and which this
// program sets itself when it runs the service as root.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// How long the service may take to end after "quit" before it is asked with SIGTERM.
constexpr int kQuitGraceMs = 20000;
// sudo's own exit code when it refuses to run the command.
constexpr int kSudoRefused = 1;

volatile sig_atomic_t g_child = 0;
int g_wakeFd = -1; // write end of the self-pipe that SIGCHLD pokes

void forwardSignal(int signo) {
    if (g_child > 0) {
        kill(g_child, signo);
    }
}

void childChanged(int) {
    const int saved = errno;
    if (g_wakeFd >= 0) {
        const char byte = 'c';
        (void)!write(g_wakeFd, &byte, 1);
    }
    errno = saved;
}

std::string ownFolder() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return std::string();
    }
    buffer[n] = '\0';
    std::string path(buffer);
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The user behind this run: the one sudo names when sudo made this program
// root, else the real user. Only root's environment is believed.
uid_t startingUser() {
    const uid_t real = getuid();
    const char* sudoUid = real == 0 ? std::getenv("SUDO_UID") : nullptr;
    if (sudoUid && *sudoUid) {
        char* end = nullptr;
        errno = 0;
        const unsigned long named = std::strtoul(sudoUid, &end, 10);
        if (errno == 0 && end && *end == '\0' && named < static_cast<unsigned long>(uid_t(-1))) {
            return static_cast<uid_t>(named);
        }
    }
    return real;
}

long long nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Follows the lines passed on, to know whether "quit" went through and
// whether a line is left open.
class LineWatch {
public:
    void feed(const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                m_quitSent = m_quitSent || m_line == "quit";
                m_line.clear();
            } else if (m_line.size() < 16) {
                m_line += data[i];
            } else {
                m_line = "-"; // longer than any command
            }
        }
        m_open = size > 0 ? data[size - 1] != '\n' : m_open;
    }
    bool quitSent() const { return m_quitSent; }
    bool lineOpen() const { return m_open; }

private:
    std::string m_line;
    bool m_quitSent = false;
    bool m_open = false;
};

int exitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

int main() {
    const std::string folder = ownFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "quillonboot: cannot find its own folder\n");
        return 1;
    }
    const std::string service = folder + "/corvashelm";
    const bool throughSudo = geteuid() != 0;

    int wake[2];
    int toService[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(toService, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "quillonboot: pipe failed: %s\n", std::strerror(errno));
        return 1;
    }
    g_wakeFd = wake[1];

    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    struct sigaction child {};
    child.sa_handler = childChanged;
    sigemptyset(&child.sa_mask);
    child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &child, nullptr);
    // A service that has ended makes writes fail with EPIPE instead of killing us.
    signal(SIGPIPE, SIG_IGN);

    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "quillonboot: fork failed: %s\n", std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(toService[0], STDIN_FILENO);
        if (throughSudo) {
            execl("/usr/bin/sudo", "sudo", "-n", service.c_str(), static_cast<char*>(nullptr));
        } else {
            // sudo is not in between to name the user: say it here.
            const std::string user = std::to_string(startingUser());
            setenv("SUDO_UID", user.c_str(), 1);
            execl(service.c_str(), service.c_str(), static_cast<char*>(nullptr));
        }
        std::fprintf(stderr, "quillonboot: cannot run %s: %s\n", service.c_str(),
                     std::strerror(errno));
        _exit(127);
    }
    g_child = pid;
    close(toService[0]);
    const long long startedMs = nowMs();

    int serviceInput = toService[1];
    bool inputOpen = true;
    LineWatch lines;
    long long quitAtMs = -1;
    bool terminated = false;
    int status = 0;

    while (true) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            break;
        }
        if (ended < 0 && errno != EINTR) {
            return 1;
        }
        int timeoutMs = -1;
        if (quitAtMs >= 0) {
            const long long left = quitAtMs + kQuitGraceMs - nowMs();
            if (left <= 0 && !terminated) {
                std::fprintf(stderr, "quillonboot: the service did not end after quit: SIGTERM\n");
                kill(pid, SIGTERM);
                terminated = true;
            }
            timeoutMs = left > 0 ? static_cast<int>(left) : (terminated ? -1 : 0);
        }
        pollfd fds[2] = {{wake[0], POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR) {
            return 1;
        }
        if (ready <= 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (inputOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char chunk[4096];
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (n > 0) {
                lines.feed(chunk, static_cast<size_t>(n));
                if (serviceInput >= 0) {
                    writeAll(serviceInput, chunk, static_cast<size_t>(n));
                }
                if (lines.quitSent() && quitAtMs < 0) {
                    quitAtMs = nowMs();
                }
                continue;
            }
            // End of input: whoever started us is gone.
            inputOpen = false;
            if (!lines.quitSent() && serviceInput >= 0) {
                const char* quit = lines.lineOpen() ? "\nquit\n" : "quit\n";
                writeAll(serviceInput, quit, std::strlen(quit));
            }
            if (serviceInput >= 0) {
                close(serviceInput);
                serviceInput = -1;
            }
            if (quitAtMs < 0) {
                quitAtMs = nowMs();
            }
        }
    }

    const int code = exitCodeOf(status);
    if (throughSudo && code == kSudoRefused && quitAtMs < 0 && nowMs() - startedMs < 10000) {
        std::fprintf(stderr,
                     "quillonboot: sudo -n did not run %s (exit code %d): no sudoers rule lets "
                     "this user run it without a password; the backend service is not running\n",
                     service.c_str(), code);
    } else if (quitAtMs < 0) {
        std::fprintf(stderr, "quillonboot: the backend service ended by itself (exit code %d)\n",
                     code);
    }
    return code;
}
