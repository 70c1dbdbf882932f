#include "CleanupGuard.h"

#include "FileDescriptor.h"
#include "PrivateFolder.h"
#include "ProcessIdentity.h"
#include "RunRecord.h"
#include "StateFolder.h"
#include "SystemDns.h"
#include "Text.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

int g_writeFd = -1;

void tell(const std::string& line) {
    if (g_writeFd >= 0)
        FileDescriptor::writeAll(g_writeFd, line + '\n');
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

void CleanupGuard::watchFolder(const std::string& path) {
    tell("folder " + path);
}

void CleanupGuard::watchDns(const std::string& resolvectl) {
    tell("dns " + resolvectl);
}

void CleanupGuard::watchRecord() {
    tell("record");
}

void CleanupGuard::run(int readFd, int ovpncliPid, unsigned long long ovpncliStart) {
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

    std::string received;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (received.size() < kMaxMessages)
            received.append(buffer, static_cast<size_t>(n));
    }

    std::vector<std::string> folders;
    bool dns = false;
    bool record = false;
    SystemDns::Paths paths;
    for (const std::string& line : Text::split(received, '\n')) {
        if (Text::startsWith(line, "folder ")) {
            folders.push_back(line.substr(7));
        } else if (Text::startsWith(line, "dns ")) {
            dns = true;
            paths.resolvectl = line.substr(4);
        } else if (line == "record") {
            record = true;
        }
    }
    for (const std::string& folder : folders)
        PrivateFolder::removePath(folder); // ovpncli removes its folder itself when it can
    StateFolder state;
    std::string error;
    if ((dns || record) &&
        state.open(StateFolder::kParent, false, &error) == StateFolder::Status::Open) {
        ProcessIdentity ended;
        ended.pid = ovpncliPid;
        ended.start = ovpncliStart;
        if (dns) {
            std::string message;
            SystemDns::restoreLeftover(paths, state, ended, &message);
        }
        RunRecord ours;
        ours.process = ended;
        std::string text;
        RunRecord left;
        if (record && state.readFile(ours.fileName(), 4096, &text) &&
            RunRecord::parse(text, &left) && left.process.start == ovpncliStart)
            state.removeFile(ours.fileName());
    }
    ::_exit(0);
}
