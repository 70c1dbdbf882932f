/*
 * Starts a child with its output on pipes and turns what it writes, and its end, into signals from
 * the event loop. After a successful start the notifiers drive everything: a readable pipe leads
 * to read(), a readable pidfd to reap(), which collects the status, drains the pipes, closes them
 * and reports the end last. A positive m_pid means the child has not been reaped, and signals are
 * sent only then. terminate() and kill() just send a signal; the end still arrives through reap().
 */
#include "StreamedChild.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// The argument or environment vector for execve; the bytes stay in `storage`.
std::vector<char*> vectorOf(const QList<QByteArray>& storage) {
    std::vector<char*> result;
    result.reserve(static_cast<size_t>(storage.size()) + 1);
    for (const QByteArray& item : storage) {
        // The pointers lead into the storage, which must stay alive and unchanged until the spawn
        // is done.
        result.push_back(const_cast<char*>(item.constData()));
    }
    result.push_back(nullptr);
    return result;
}

// Resetting to -1 lets the clean-up paths call this again without closing a descriptor number that
// has since been reused.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

StreamedChild::StreamedChild(QObject* parent)
    : QObject(parent) {}

StreamedChild::~StreamedChild() {
    // This wait blocks until the killed child is gone, so no zombie stays behind; finished() is
    // not emitted on this path.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = 0;
    }
    release();
}

qint64 StreamedChild::start(const QString& program, const QStringList& arguments,
                            const Options& options, QString* error) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of other children, where a stray write end would hold
    // back end-of-file. With merged channels the second pipe is not made and its descriptors stay
    // -1.
    if (::pipe2(out, O_CLOEXEC) != 0 || (!options.mergeChannels && ::pipe2(err, O_CLOEXEC) != 0)) {
        closeFd(out[0]);
        closeFd(out[1]);
        *error = QStringLiteral("failed to start");
        return 0;
    }

    QList<QByteArray> argumentBytes = {QFile::encodeName(program)};
    for (const QString& argument : arguments) {
        argumentBytes.append(argument.toLocal8Bit());
    }
    std::vector<char*> argv = vectorOf(argumentBytes);
    QList<QByteArray> environmentBytes;
    std::vector<char*> envp;
    // An environment that is set but empty gives the child no variables at all; only an unset one
    // passes on ours.
    if (options.environment) {
        for (const QString& entry : options.environment->toStringList()) {
            environmentBytes.append(entry.toLocal8Bit());
        }
        envp = vectorOf(environmentBytes);
    }
    const QByteArray directory = QFile::encodeName(options.workingDirectory);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, options.mergeChannels ? out[1] : err[1],
                                     STDERR_FILENO);
    if (!directory.isEmpty()) {
        // The directory changes before the exec, so a relative program path is looked up from
        // there.
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Qt ignores SIGPIPE in this process; the child gets the usual default.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (options.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, argumentBytes.first().constData(), &actions, &attributes, argv.data(),
                      options.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our copies of the write ends must go, or read() would not see end-of-file once the child
    // closes its own.
    closeFd(out[1]);
    closeFd(err[1]);
    if (spawned != 0) {
        closeFd(out[0]);
        closeFd(err[0]);
        *error = QStringLiteral("failed to start");
        return 0;
    }
    m_pid = pid;
    // The child has not been reaped yet, so its pid cannot have passed to another process, even if
    // it has already ended.
    m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (m_pidFd < 0) {
        // Without a way to see its end the child cannot be followed.
        closeFd(out[0]);
        closeFd(err[0]);
        kill();
        ::waitpid(pid, nullptr, 0);
        m_pid = 0;
        *error = QStringLiteral("failed to start");
        return 0;
    }

    m_output.fd = out[0];
    m_error.fd = err[0];
    // Non-blocking mode is needed because read() loops until nothing is left; on a blocking pipe
    // it would stall the event loop. A merged error channel has no descriptor and is skipped.
    for (Channel* channel : {&m_output, &m_error}) {
        if (channel->fd < 0) {
            continue;
        }
        ::fcntl(channel->fd, F_SETFL, ::fcntl(channel->fd, F_GETFL) | O_NONBLOCK);
        channel->notifier = new QSocketNotifier(channel->fd, QSocketNotifier::Read, this);
        const bool isError = channel == &m_error;
        connect(channel->notifier, &QSocketNotifier::activated, this,
                [this, channel, isError] { read(*channel, isError); });
    }
    m_endNotifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
    connect(m_endNotifier, &QSocketNotifier::activated, this, &StreamedChild::reap);
    return pid;
}

void StreamedChild::terminate() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
    }
}

void StreamedChild::kill() {
    // A pid of 0 would address our whole process group, hence the check.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
    }
}

void StreamedChild::read(Channel& channel, bool isError) {
    char buffer[16384];
    while (channel.fd >= 0) {
        // A chunk holds at most 16384 bytes and may end in the middle of a line or a UTF-8
        // character; joining them is up to the receiver.
        const ssize_t n = ::read(channel.fd, buffer, sizeof buffer);
        if (n > 0) {
            const QByteArray chunk(buffer, static_cast<int>(n));
            if (isError) {
                Q_EMIT standardError(chunk);
            } else {
                Q_EMIT standardOutput(chunk);
            }
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            closeChannel(channel);
        }
    }
}

void StreamedChild::closeChannel(Channel& channel) {
    delete channel.notifier;
    channel.notifier = nullptr;
    closeFd(channel.fd);
}

void StreamedChild::reap() {
    // The pid stays ours until it is reaped here: nothing else waits for it.
    int status = 0;
    pid_t result;
    do {
        // WNOHANG keeps a wake-up without an ended child from blocking the thread.
        result = ::waitpid(m_pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) {
        return; // not ended yet
    }
    // Cleared before any signal goes out, so a receiver sees running() as false and kill() does
    // nothing to a pid that may be reused.
    m_pid = 0;
    // What the child wrote before it ended comes before its end.
    read(m_output, false);
    read(m_error, true);
    // End-of-file is not waited for: a process the child left behind may still hold the pipe, and
    // what it writes from now on is not read.
    release();
    // An exit with 3 is reported as (3, false), a death by SIGKILL or a failed wait as (-1, true).
    const bool exited = result > 0 && WIFEXITED(status);
    Q_EMIT finished(exited ? WEXITSTATUS(status) : -1, !exited);
}

void StreamedChild::release() {
    closeChannel(m_output);
    closeChannel(m_error);
    delete m_endNotifier;
    m_endNotifier = nullptr;
    closeFd(m_pidFd);
}

} // namespace platform
