#pragma once

#include <deque>
#include <functional>
#include <vector>

// The one thread of ovpncli waits here: for descriptors to become readable
// (or hung up), for timers, and for work posted to the next turn. Handlers
// run one at a time and may add or remove watches and timers freely.
class EventLoop {
public:
    using Handler = std::function<void()>;

    // Calls handler whenever fd is readable or at its end; an id for unwatch().
    int watch(int fd, Handler handler);
    void unwatch(int id);
    // Calls handler once, after ms milliseconds; an id for stopTimer().
    int startTimer(int ms, Handler handler);
    void stopTimer(int id);
    // Calls handler in the next turn of the loop.
    void post(Handler handler);

    // Runs until quit(); returns its code.
    int run();
    void quit(int code);

    static long long nowMs();

private:
    struct Watch {
        int id;
        int fd;
        Handler handler;
    };
    struct Timer {
        int id;
        long long deadline;
        Handler handler;
    };

    void runDueTimers();
    int nextTimeoutMs() const;

    std::vector<Watch> m_watches;
    std::vector<Timer> m_timers;
    std::deque<Handler> m_posted;
    int m_nextId = 1;
    bool m_quit = false;
    int m_code = 0;
};
