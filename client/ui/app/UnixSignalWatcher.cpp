/*
 * Carries signals out of the handler through a process-wide socket pair: the handler writes one
 * byte, the notifier wakes the event loop, and readSignals emits received for each byte.
 */
#include "UnixSignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1}; // [0] read by the watcher, [1] written by the handler

void writeSignalNumber(int signalNumber) {
    // The handler can interrupt code that is about to read errno, so the value is put back after
    // the write.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(const QList<int>& signalNumbers, QObject* parent)
    : QObject(parent)
    , m_signals(signalNumbers) {
    // A pair that already exists is reused. If none can be made, no handler is installed and the
    // signals keep their current handling.
    if (g_pipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::readSignals);
    for (int signalNumber : m_signals) {
        struct sigaction action {};
        action.sa_handler = writeSignalNumber;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

UnixSignalWatcher::~UnixSignalWatcher() {
    for (int signalNumber : m_signals) {
        ::signal(signalNumber, SIG_DFL);
    }
}

void UnixSignalWatcher::readSignals() {
    unsigned char numbers[32];
    ssize_t n = 0;
    // Several signals may be waiting. The socket is non-blocking, so the loop ends when it is
    // empty instead of hanging the event loop.
    while ((n = ::read(g_pipe[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            Q_EMIT received(numbers[i]);
        }
    }
}
