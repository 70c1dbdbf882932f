#pragma once

#include <cstddef>
#include <string>

// What the helper tells its caller, on its standard error: a terminal or pipe
// of the caller's, which the caller may never read (a full pipe, a frozen
// sudo). A write waits at most WaitSeconds; after one that could not finish,
// the rest is dropped, so the helper never hangs on its caller while it holds
// its lock.
class CallerOutput {
public:
    static constexpr int WaitSeconds = 10;

    // From now on nothing more is written (standard error could hold the
    // helper).
    static void lose() { s_unread = true; }

    static void line(const std::string& text);
    static void write(const char* data, size_t size);

private:
    static bool s_unread;
};
