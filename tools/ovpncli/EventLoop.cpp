/*
 * Runs handlers on one thread around poll. watch, startTimer and post only store a handler; run
 * waits for as long as nextTimeoutMs allows and then calls what is ready. Since a handler may
 * change the lists that are being worked through, run and runDueTimers remember ids and look each
 * one up again before calling it.
 */
#include "EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <time.h>

// The monotonic clock keeps deadlines right when the system time is set.
long long EventLoop::nowMs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int EventLoop::watch(int fd, Handler handler) {
    // Watches and timers draw from one counter, so an id belongs to only one of them.
    const int id = m_nextId++;
    m_watches.push_back({id, fd, std::move(handler)});
    return id;
}

void EventLoop::unwatch(int id) {
    m_watches.erase(std::remove_if(m_watches.begin(), m_watches.end(),
                                   [id](const Watch& w) { return w.id == id; }),
                    m_watches.end());
}

int EventLoop::startTimer(int ms, Handler handler) {
    const int id = m_nextId++;
    m_timers.push_back({id, nowMs() + std::max(ms, 0), std::move(handler)});
    return id;
}

void EventLoop::stopTimer(int id) {
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                  [id](const Timer& t) { return t.id == id; }),
                   m_timers.end());
}

void EventLoop::post(Handler handler) {
    m_posted.push_back(std::move(handler));
}

// Only sets the flag: the running handler finishes, then no further one starts. run clears the
// flag when it begins, so a quit before run has no effect on it.
void EventLoop::quit(int code) {
    m_quit = true;
    m_code = code;
}

void EventLoop::runDueTimers() {
    const long long now = nowMs();
    // Due timers run in the order they were started, not by deadline. One started by a handler
    // here waits for the next turn, even with 0 ms.
    std::vector<int> due;
    for (const Timer& timer : m_timers) {
        if (timer.deadline <= now)
            due.push_back(timer.id);
    }
    for (const int id : due) {
        if (m_quit)
            return;
        const auto it = std::find_if(m_timers.begin(), m_timers.end(),
                                     [id](const Timer& t) { return t.id == id; });
        if (it == m_timers.end())
            continue; // stopped by an earlier handler
        // Taken out and erased before the call, because the handler may start timers and so move
        // the vector's elements.
        const Handler handler = std::move(it->handler);
        m_timers.erase(it);
        handler();
    }
}

int EventLoop::nextTimeoutMs() const {
    if (!m_posted.empty())
        return 0;
    if (m_timers.empty())
        return -1;
    long long next = LLONG_MAX;
    for (const Timer& timer : m_timers)
        next = std::min(next, timer.deadline);
    // A deadline of 5000 gives 800 at 4200 and 0 at 5100, never a negative number, which poll
    // would take as "wait forever".
    return static_cast<int>(std::clamp(next - nowMs(), 0LL, static_cast<long long>(INT_MAX)));
}

// Each turn: what the descriptors have, then the timers that are due, then
// the work posted before the turn (a stop that came meanwhile goes first).
int EventLoop::run() {
    m_quit = false;
    while (!m_quit) {
        std::vector<struct pollfd> fds;
        std::vector<int> ids;
        for (const Watch& watch : m_watches) {
            fds.push_back({watch.fd, POLLIN, 0});
            ids.push_back(watch.id);
        }
        const int ready = ::poll(fds.data(), fds.size(), nextTimeoutMs());
        // After a signal (EINTR) ready is -1: the descriptors are skipped, but timers and posted
        // work still get their turn.
        if (ready < 0 && errno != EINTR) {
            m_code = 1; // nothing can be waited for any more
            break;
        }
        for (size_t i = 0; i < fds.size() && ready > 0 && !m_quit; ++i) {
            // poll also reports hang-ups and errors, though only POLLIN is asked for. A handler
            // that neither reads nor unwatches is called again every turn.
            if (fds[i].revents == 0)
                continue;
            const int id = ids[i];
            const auto it = std::find_if(m_watches.begin(), m_watches.end(),
                                         [id](const Watch& w) { return w.id == id; });
            if (it == m_watches.end())
                continue;                        // removed by an earlier handler
            const Handler handler = it->handler; // the watch may go while it runs
            handler();
        }
        if (!m_quit)
            runDueTimers();
        // The count is taken once, so work posted by these handlers waits for the next turn and
        // cannot hold up the descriptors. Work posted by this turn's descriptor and timer handlers
        // is included.
        for (size_t n = m_posted.size(); n > 0 && !m_quit; --n) {
            const Handler handler = std::move(m_posted.front());
            m_posted.pop_front();
            handler();
        }
    }
    return m_code;
}
