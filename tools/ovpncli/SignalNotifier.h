#pragma once

#include "EventLoop.h"

#include <functional>

// Delivers SIGTERM, SIGINT and SIGHUP to the event loop as a stop request
// (the handler only writes to a pipe). SIGPIPE is ignored: a closed output
// pipe must not kill ovpncli before it has ended its openvpn.
class SignalNotifier {
public:
    SignalNotifier(EventLoop& loop, std::function<void()> onStop);
    ~SignalNotifier();
    SignalNotifier(const SignalNotifier&) = delete;
    SignalNotifier& operator=(const SignalNotifier&) = delete;

private:
    static void handle(int signal);
    void readPipe();

    EventLoop& m_loop;
    std::function<void()> m_onStop;
    int m_watch = 0;
};
