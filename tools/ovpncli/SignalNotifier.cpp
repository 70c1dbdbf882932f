/*
 * Carries stop signals out of the signal handler into the event loop: handle() writes a byte to a
 * pipe, the loop sees it readable, and readPipe() calls m_onStop.
 */
#include "SignalNotifier.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};
const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
} // namespace

SignalNotifier::SignalNotifier(EventLoop& loop, std::function<void()> onStop)
    : m_loop(loop)
    , m_onStop(std::move(onStop)) {
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the loop in readPipe()
    // ends once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        static const char message[] = "ovpncli: cannot create the signal pipe\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, message, sizeof message - 1);
        std::abort();
    }
    m_watch = m_loop.watch(g_pipe[0], [this] { readPipe(); });

    struct sigaction action {};
    action.sa_handler = &SignalNotifier::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kStopSignals)
        ::sigaction(s, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

SignalNotifier::~SignalNotifier() {
    // The handler comes off before the pipe closes, so it cannot write to a closed or reused
    // descriptor.
    for (const int s : kStopSignals)
        ::signal(s, SIG_DFL);
    m_loop.unwatch(m_watch);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalNotifier::handle(int signal) {
    // write() may change errno under the code that was interrupted.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

void SignalNotifier::readPipe() {
    char buffer[16];
    bool any = false;
    // Signals that arrived together make one call.
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0)
        any = true;
    if (any && m_onStop)
        m_onStop();
}
