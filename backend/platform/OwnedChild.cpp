#include "OwnedChild.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

#ifndef P_PIDFD
constexpr idtype_t P_PIDFD = idtype_t(3);
#endif

int pidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signo) {
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signo, nullptr, 0));
}

int execFromDescriptor(int fd, char* const argv[]) {
    return int(::syscall(SYS_execveat, fd, "", argv, environ, AT_EMPTY_PATH));
}

// Between fork and exec only async-signal-safe calls: the service has other
// threads whose locks the child does not own.
[[noreturn]] void runChild(int programFd, char* const argv[], int errorPipe) {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != STDIN_FILENO) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    execFromDescriptor(programFd, argv);
    // A script names its interpreter, which opens the script as /dev/fd/N:
    // the descriptor must then live on across the exec.
    if (errno == ENOENT && ::fcntl(programFd, F_SETFD, 0) == 0) {
        execFromDescriptor(programFd, argv);
    }
    const int failure = errno;
    ssize_t ignored = ::write(errorPipe, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

} // namespace

OwnedChild::~OwnedChild() {
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
    }
}

bool OwnedChild::start(int programFd, const QString& argv0, const QStringList& arguments,
                       QString* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    if (runningLocked()) {
        return fail(QStringLiteral("an earlier child still runs"));
    }
    if (programFd < 0) {
        return fail(QStringLiteral("no program"));
    }
    // Everything the child needs is made before the fork.
    QList<QByteArray> texts{QFile::encodeName(argv0)};
    for (const QString& argument : arguments) {
        texts.append(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        return fail(QStringLiteral("pipe: ") + QString::fromLocal8Bit(std::strerror(errno)));
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int failure = errno;
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return fail(QStringLiteral("fork: ") + QString::fromLocal8Bit(std::strerror(failure)));
    }
    if (pid == 0) {
        ::close(errorPipe[0]);
        runChild(programFd, argv.data(), errorPipe[1]);
    }
    ::close(errorPipe[1]);
    // Not reaped yet, the child keeps its id: the pidfd names it and no other.
    const int pidfd = pidfdOpen(pid);
    const int pidfdError = errno;

    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(errorPipe[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);

    if (pidfd < 0 || got > 0) {
        if (pidfd < 0) {
            ::kill(pid, SIGKILL); // still unreaped: this id is our child's
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (pidfd >= 0) {
            ::close(pidfd);
        }
        return fail(pidfd < 0 ? QStringLiteral("pidfd_open: ") +
                                    QString::fromLocal8Bit(std::strerror(pidfdError))
                              : QString::fromLocal8Bit(std::strerror(childError)));
    }
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
    }
    m_pidfd = pidfd;
    m_pid = pid;
    m_running = true;
    return true;
}

bool OwnedChild::runningLocked() {
    if (!m_running) {
        return false;
    }
    siginfo_t info{};
    int result = 0;
    do {
        result = ::waitid(P_PIDFD, id_t(m_pidfd), &info, WEXITED | WNOHANG);
    } while (result != 0 && errno == EINTR);
    // Any other failure leaves it held: only its end lets it go.
    if ((result == 0 && info.si_pid == 0) || (result != 0 && errno != ECHILD)) {
        return true;
    }
    // Ended and reaped now (or reaped already): the pidfd stays, naming nobody.
    m_running = false;
    m_pid = 0;
    return false;
}

bool OwnedChild::isRunning() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return runningLocked();
}

qint64 OwnedChild::pid() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return runningLocked() ? qint64(m_pid) : 0;
}

bool OwnedChild::signal(int signo) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return runningLocked() && pidfdSendSignal(m_pidfd, signo) == 0;
}

bool OwnedChild::waitForEnd(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        int pidfd = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!runningLocked()) {
                return true;
            }
            pidfd = m_pidfd;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            return false;
        }
        // The pidfd turns readable when the child ends. It is replaced only by
        // a new start, which does not run while this waits (one owner thread).
        pollfd ready{pidfd, POLLIN, 0};
        ::poll(&ready, 1, int(qMin<qint64>(left, 1000)));
    }
}

} // namespace platform
