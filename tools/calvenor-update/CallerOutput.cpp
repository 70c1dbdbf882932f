#include "CallerOutput.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

bool CallerOutput::s_unread = false;

namespace {

// Only there to end a blocked write with EINTR.
void interruptWrite(int) {}

// A timer that fires every second while it is set: a signal that came just
// before a write began cannot leave that write waiting for good.
class WriteTimer {
public:
    WriteTimer() {
        struct sigaction action {};
        action.sa_handler = interruptWrite;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the write returns
        sigaction(SIGALRM, &action, &m_previous);
        itimerval every{};
        every.it_value.tv_sec = 1;
        every.it_interval.tv_sec = 1;
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~WriteTimer() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &m_previous, nullptr);
    }
    WriteTimer(const WriteTimer&) = delete;
    WriteTimer& operator=(const WriteTimer&) = delete;

private:
    struct sigaction m_previous {};
};

time_t now() {
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return at.tv_sec;
}

} // namespace

void CallerOutput::line(const std::string& text) {
    const std::string line = "calvenor-update: " + text + "\n";
    write(line.data(), line.size());
}

void CallerOutput::write(const char* data, size_t size) {
    if (s_unread) {
        return;
    }
    const WriteTimer timer;
    const time_t deadline = now() + WaitSeconds;
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, size);
        if (n > 0) {
            data += n;
            size -= size_t(n);
        } else if (n < 0 && errno == EINTR && now() < deadline) {
            continue;
        } else {
            // Not read in time, or gone: the caller hears nothing more.
            s_unread = true;
            return;
        }
    }
}
