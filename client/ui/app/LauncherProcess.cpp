/*
 * Starts one launcher program as a child process and feeds it through a pipe on its standard
 * input. The pipe exists from construction on, so bytes written before the launch wait in it for
 * the child. launch() hands the read end over and closes the parent's copy; after that the event
 * loop watches a pidfd, whose activation leads to reap() and the finished signal.
 */
#include "LauncherProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A write to a pipe without a reader raises SIGPIPE; blocked for this thread
// during the write, and a pending one taken away, it never reaches the process.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size, int* error) {
    sigset_t pipeOnly;
    sigset_t previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    ssize_t written = -1;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    *error = written < 0 ? errno : 0;
    // Only a broken pipe leaves a SIGPIPE pending. It has to be taken with a zero timeout before
    // the old mask returns, or unblocking would deliver it.
    if (*error == EPIPE) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

} // namespace

LauncherProcess::LauncherProcess(QObject* parent)
    : QObject(parent) {
    int fds[2];
    // Close-on-exec keeps the write end out of the launcher, which would otherwise hold its own
    // input open and never read end of file.
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        m_readFd = fds[0];
        m_writeFd = fds[1];
        // "Without waiting": a full pipe fails the write instead of blocking the main thread.
        ::fcntl(m_writeFd, F_SETFL, ::fcntl(m_writeFd, F_GETFL) | O_NONBLOCK);
    }
}

// Closing the write end gives a launcher that still runs end of file on its input; it is neither
// signalled nor waited for here.
LauncherProcess::~LauncherProcess() {
    if (m_readFd >= 0) {
        ::close(m_readFd);
    }
    if (m_writeFd >= 0) {
        ::close(m_writeFd);
    }
    if (m_pidFd >= 0) {
        ::close(m_pidFd);
    }
}

bool LauncherProcess::isReachable(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("The file \u201c%1\u201d couldn\u2019t be opened because there is "
                                "no such file.")
                     .arg(info.fileName());
        return false;
    }
    if (info.isDir()) {
        *error = QStringLiteral("The file \u201c%1\u201d is a folder, not a program.")
                     .arg(info.fileName());
        return false;
    }
    return true;
}

bool LauncherProcess::launch(const QString& program, QString* error) {
    // The pid is kept after the launcher ends, so one object launches successfully at most once.
    if (m_pid > 0 || m_readFd < 0) {
        *error = m_pid > 0 ? QStringLiteral("The launcher was launched already.")
                           : QStringLiteral("The launcher has no input pipe.");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // dup2 clears close-on-exec on the launcher's standard input only.
    posix_spawn_file_actions_adddup2(&actions, m_readFd, STDIN_FILENO);
    // Ignored signals and the signal mask survive an exec, so both are reset for the launcher.
    // Process group 0 makes it the leader of a new group, out of reach of a Ctrl+C in the
    // terminal.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signalNumber : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
        sigaddset(&defaults, signalNumber);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETPGROUP);

    const QByteArray path = QFile::encodeName(program);
    char* const argv[] = {const_cast<char*>(path.constData()), nullptr};
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself. A failure leaves the pid and the read end as
    // they were, so another launch can be tried.
    if (result != 0) {
        *error = QStringLiteral("The launcher could not be started: %1").arg(errnoText(result));
        return false;
    }
    m_pid = pid;
    // The launcher holds the read end now; ours would keep the pipe alive after it ends.
    ::close(m_readFd);
    m_readFd = -1;

    m_pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (m_pidFd >= 0) {
        ::fcntl(m_pidFd, F_SETFD, FD_CLOEXEC);
        m_endWatch = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
        connect(m_endWatch, &QSocketNotifier::activated, this, &LauncherProcess::reap);
    }
    return true;
}

void LauncherProcess::reap() {
    int status = 0;
    const pid_t ended = ::waitpid(pid_t(m_pid), &status, WNOHANG);
    if (ended != pid_t(m_pid)) {
        return;
    }
    // A pidfd stays readable once its process has ended, so an enabled notifier would fire again
    // and again.
    m_endWatch->setEnabled(false);
    m_ended = true;
    // An exit with 3 gives 3; an end by SIGTERM (15) gives 128 + 15 = 143.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status)
                                       : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    Q_EMIT finished(code);
}

bool LauncherProcess::writeInput(const QByteArray& bytes, QString* error) {
    if (m_writeFd < 0) {
        *error = QStringLiteral("There is no input pipe.");
        return false;
    }
    int writeError = 0;
    const ssize_t written =
        writeWithoutSigpipe(m_writeFd, bytes.constData(), size_t(bytes.size()), &writeError);
    // A short write counts as failure, yet its first bytes are already in the pipe: sending
    // everything again would repeat them.
    if (written != bytes.size()) {
        *error = written < 0 ? errnoText(writeError)
                             : QStringLiteral("Only %1 of %2 bytes were written.")
                                   .arg(written)
                                   .arg(bytes.size());
        return false;
    }
    return true;
}
