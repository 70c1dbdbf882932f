#include "CleanupGuard.h"

#include "ConsoleOutput.h"
#include "ControlGroups.h"
#include "FileDescriptor.h"
#include "PrivateFolder.h"
#include "ProcessIdentity.h"
#include "RunRecord.h"
#include "StateFolder.h"
#include "SystemDns.h"
#include "SystemLimits.h"
#include "Text.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

int g_writeFd = -1;
int g_placementFd = -1; // the guard's word on where it runs: one line

void tell(const std::string& line) {
    if (g_writeFd >= 0)
        FileDescriptor::writeAll(g_writeFd, line + '\n');
}

} // namespace

bool CleanupGuard::start() {
    int fds[2];
    int placement[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(placement, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    const ProcessIdentity ovpncli = ProcessIdentity::self();
    const pid_t guard = ::fork();
    if (guard < 0) {
        for (const int fd : {fds[0], fds[1], placement[0], placement[1]})
            ::close(fd);
        return false;
    }
    if (guard == 0) {
        ::close(fds[1]);
        ::close(placement[0]);
        run(fds[0], placement[1], ovpncli.pid, ovpncli.start);
    }
    // Nobody waits for the guard: it ends only after ovpncli has, and is then
    // reaped by whoever inherits it. Waiting here would cost every start a turn.
    ::close(fds[0]);
    ::close(placement[1]);
    g_writeFd = fds[1];
    g_placementFd = placement[0];
    return true;
}

void CleanupGuard::reportPlacement(int waitMs) {
    if (g_placementFd < 0)
        return;
    pollfd ready{g_placementFd, POLLIN, 0};
    int polled = 0;
    do {
        polled = ::poll(&ready, 1, waitMs);
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0)
        return; // not yet: asked again later
    std::string word;
    FileDescriptor::readAll(g_placementFd, 4096, &word);
    ::close(g_placementFd);
    g_placementFd = -1;
    if (word.empty())
        ConsoleOutput::printError("the cleanup guard has gone: a killed run cannot be cleaned up");
    else if (word != "\n")
        ConsoleOutput::printError(Text::split(word, '\n').front());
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

std::string CleanupGuard::leaveCaller() {
    // Only root changes the machine; a normal user's run has nothing to guard
    // beyond its own files.
    if (::geteuid() != 0)
        return std::string();
    // The system's limits first: a low one of the caller's could make the
    // move fail.
    const std::string limits = rootbase::SystemLimits::take();
    rootbase::ControlGroups groups =
        rootbase::ControlGroups::shared(rootbase::ControlGroups::SystemGroup);
    const rootbase::ControlGroups::Verdict verdict = groups.enter();
    std::string word;
    if (verdict.state != rootbase::ControlGroups::State::OutOfReach)
        word = "the cleanup guard runs where the caller started it: " + verdict.reason;
    if (!limits.empty())
        word += (word.empty() ? "the cleanup guard keeps " : "; ") + limits;
    return word;
}

void CleanupGuard::run(int readFd, int placementFd, int ovpncliPid,
                       unsigned long long ovpncliStart) {
    // A session of its own: no terminal signal and no signal to the client's
    // process group reaches it.
    ::setsid();
    ::prctl(PR_SET_NAME, "ovpncli-guard", 0, 0, 0);
    for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        ::signal(s, SIG_IGN);
    FileDescriptor::writeAll(placementFd, leaveCaller() + "\n");
    ::close(placementFd);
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
