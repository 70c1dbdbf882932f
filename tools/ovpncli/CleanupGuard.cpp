#include "CleanupGuard.h"

#include "FileDescriptor.h"
#include "ProcessIdentity.h"
#include "RunRecord.h"
#include "StateFolder.h"
#include "SystemDns.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int g_writeFd = -1;

void tell(const QByteArray& line) {
    if (g_writeFd >= 0)
        FileDescriptor::writeAll(g_writeFd, (line + '\n').toStdString());
}

} // namespace

bool CleanupGuard::start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const ProcessIdentity ovpncli = ProcessIdentity::self();
    const pid_t guard = ::fork();
    if (guard < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (guard == 0) {
        ::close(fds[1]);
        run(fds[0], ovpncli.pid, ovpncli.start);
    }
    // Nobody waits for the guard: it ends only after ovpncli has, and is then
    // reaped by whoever inherits it. Waiting here would cost every start a turn.
    ::close(fds[0]);
    g_writeFd = fds[1];
    return true;
}

void CleanupGuard::watchFolder(const QString& path) {
    tell("folder " + QFile::encodeName(path));
}

void CleanupGuard::watchDns(const QString& stateFolder) {
    tell("dns " + QFile::encodeName(stateFolder));
}

void CleanupGuard::watchRecord() {
    tell("record");
}

void CleanupGuard::run(int readFd, long ovpncliPid, unsigned long long ovpncliStart) {
    // A session of its own: no terminal signal and no signal to the client's
    // process group reaches it.
    ::setsid();
    ::prctl(PR_SET_NAME, "ovpncli-guard", 0, 0, 0);
    for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        ::signal(s, SIG_IGN);
    // Nothing of the caller's stays open here: the engine must see the end
    // of ovpncli's output when ovpncli ends.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null, fd);
    if (readFd != 3) {
        ::dup2(readFd, 3);
        readFd = 3;
    }
    ::closefrom(4);

    QByteArray received;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(buffer, static_cast<int>(n));
    }

    QList<QString> folders;
    QString stateFolder;
    bool record = false;
    for (const QByteArray& line : received.split('\n')) {
        if (line.startsWith("folder "))
            folders.append(QFile::decodeName(line.mid(7)));
        else if (line.startsWith("dns "))
            stateFolder = QFile::decodeName(line.mid(4));
        else if (line == "record")
            record = true;
    }
    if (!stateFolder.isEmpty()) {
        SystemDns::Paths paths;
        paths.stateFolder = stateFolder;
        QString message;
        SystemDns::restoreLeftover(paths, ovpncliPid, &message);
    }
    for (const QString& folder : folders) {
        // ovpncli removes its folder itself when it can.
        if (QFileInfo::exists(folder))
            QDir(folder).removeRecursively();
    }
    StateFolder state;
    std::string error, text;
    RunRecord left;
    RunRecord ours;
    ours.process.pid = static_cast<pid_t>(ovpncliPid);
    if (record && state.open(StateFolder::kParent, false, &error) == StateFolder::Status::Open &&
        state.readFile(ours.fileName(), 4096, &text) && RunRecord::parse(text, &left) &&
        left.process.start == ovpncliStart)
        state.removeFile(ours.fileName());
    ::_exit(0);
}
