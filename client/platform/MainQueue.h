#pragma once

#include <functional>

namespace platform {

// The main queue: blocks run on the thread of the application object, in order,
// always after the current call has returned.
class MainQueue {
public:
    static void async(std::function<void()> block);
    static void after(int milliseconds, std::function<void()> block);
    static bool isMainThread();
};

} // namespace platform
