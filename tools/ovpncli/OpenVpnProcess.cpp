#include "OpenVpnProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr size_t kChildStackSize = 64 * 1024;

// What the child needs, prepared before it exists: it may not allocate.
struct ChildSetup {
    const char* program;
    char* const* argv;
    const char* directory;
    int nullFd;
    int outputFd;
    pid_t parentPid;
    sigset_t mask;
    int error = 0; // written by the child when it cannot execute the program
};

// Runs in the child on its own stack, sharing the parent's memory until
// execve: async-signal-safe calls only, and nothing written but setup->error.
int childMain(void* argument) {
    auto* setup = static_cast<ChildSetup*>(argument);
    // No handler of ovpncli may run here; openvpn starts from the defaults
    // (SIGPIPE included, which ovpncli ignores).
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction old {};
        if (::sigaction(s, nullptr, &old) != 0)
            continue;
        if (s == SIGPIPE || (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN)) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            ::sigaction(s, &action, nullptr);
        }
    }
    if (::dup2(setup->nullFd, STDIN_FILENO) < 0 || ::dup2(setup->outputFd, STDOUT_FILENO) < 0 ||
        ::dup2(setup->outputFd, STDERR_FILENO) < 0 || ::chdir(setup->directory) != 0) {
        setup->error = errno;
        ::_exit(127);
    }
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        ::_exit(127);
    // The parent may have died before the line above took effect.
    if (::getppid() != setup->parentPid)
        ::_exit(127);
    ::sigprocmask(SIG_SETMASK, &setup->mask, nullptr);
    ::execve(setup->program, setup->argv, environ);
    setup->error = errno;
    ::_exit(127);
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

OpenVpnProcess::OpenVpnProcess(EventLoop& loop)
    : m_loop(loop) {}

void OpenVpnProcess::setHandlers(std::function<void()> onReadyRead,
                                 std::function<void()> onFinished) {
    m_onReadyRead = std::move(onReadyRead);
    m_onFinished = std::move(onFinished);
}

OpenVpnProcess::~OpenVpnProcess() {
    if (m_pid > 0) {
        kill();
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    closeAll();
}

bool OpenVpnProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& workingDirectory, std::string* error) {
    std::vector<std::string> bytes = {program};
    bytes.insert(bytes.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& item : bytes)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    int output[2] = {-1, -1};
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    void* stack = ::mmap(nullptr, kChildStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (nullFd < 0 || stack == MAP_FAILED || ::pipe2(output, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        if (nullFd >= 0)
            ::close(nullFd);
        if (stack != MAP_FAILED)
            ::munmap(stack, kChildStackSize);
        return false;
    }

    ChildSetup setup;
    setup.program = bytes.front().c_str();
    setup.argv = argv.data();
    setup.directory = workingDirectory.c_str();
    setup.nullFd = nullFd;
    setup.outputFd = output[1];
    setup.parentPid = ::getpid();
    // No signal handler may run in the child while it shares our memory.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &setup.mask);
    // CLONE_VFORK: this thread goes on only once the child has executed
    // openvpn or given up.
    const pid_t pid = ::clone(childMain, static_cast<char*>(stack) + kChildStackSize,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    const int cloneErrno = errno;
    ::pthread_sigmask(SIG_SETMASK, &setup.mask, nullptr);
    ::munmap(stack, kChildStackSize);
    ::close(nullFd);
    ::close(output[1]);

    if (pid < 0 || setup.error != 0) {
        *error = std::strerror(pid < 0 ? cloneErrno : setup.error);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        ::close(output[0]);
        return false;
    }
    m_pid = pid;
    m_outputFd = output[0];
    m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (m_pidFd < 0) {
        *error = std::strerror(errno);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        m_pid = 0;
        closeAll();
        return false;
    }
    ::fcntl(m_outputFd, F_SETFL, ::fcntl(m_outputFd, F_GETFL) | O_NONBLOCK);
    m_outputWatch = m_loop.watch(m_outputFd, [this] { readOutput(); });
    m_endWatch = m_loop.watch(m_pidFd, [this] { reap(false); });
    return true;
}

// Through the pidfd: the signal reaches our child or nothing.
void OpenVpnProcess::signal(int number) {
    if (m_pid > 0 && m_pidFd >= 0)
        ::syscall(SYS_pidfd_send_signal, m_pidFd, number, nullptr, 0);
}

void OpenVpnProcess::terminate() {
    signal(SIGTERM);
}

void OpenVpnProcess::kill() {
    signal(SIGKILL);
}

bool OpenVpnProcess::waitForFinished(int msecs) {
    if (m_pid <= 0)
        return true;
    struct pollfd pfd = {m_pidFd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&pfd, 1, msecs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    reap(true);
    return true;
}

std::string OpenVpnProcess::readLine() {
    const size_t end = m_buffer.find('\n');
    if (end == std::string::npos)
        return std::string();
    std::string line = m_buffer.substr(0, end + 1);
    m_buffer.erase(0, end + 1);
    return line;
}

void OpenVpnProcess::readOutput() {
    bool any = false;
    char chunk[4096];
    while (m_outputFd >= 0) {
        const ssize_t n = ::read(m_outputFd, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, static_cast<size_t>(n));
            // Only the last lines are ever wanted.
            if (m_buffer.size() > kMaxBuffer)
                m_buffer.erase(0, m_buffer.size() - kMaxBuffer);
            any = true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            m_loop.unwatch(m_outputWatch);
            m_outputWatch = 0;
            closeFd(m_outputFd);
        }
    }
    if (any && m_onReadyRead)
        m_onReadyRead();
}

// The pid stays ours until it is reaped here: nothing else waits for it.
void OpenVpnProcess::reap(bool block) {
    if (m_pid <= 0)
        return;
    pid_t result;
    do {
        result = ::waitpid(m_pid, nullptr, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0)
        return; // not ended yet
    m_pid = 0;
    // What openvpn wrote before it ended comes before its end.
    readOutput();
    m_loop.unwatch(m_endWatch);
    m_endWatch = 0;
    closeFd(m_pidFd);
    if (m_onFinished)
        m_onFinished();
}

void OpenVpnProcess::closeAll() {
    if (m_outputWatch)
        m_loop.unwatch(m_outputWatch);
    if (m_endWatch)
        m_loop.unwatch(m_endWatch);
    m_outputWatch = m_endWatch = 0;
    closeFd(m_outputFd);
    closeFd(m_pidFd);
}
