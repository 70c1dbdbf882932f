#pragma once

#include <functional>

// How a screen asks the application to terminate: the application's own
// termination handling (which may stop a connected VPN first) when it has
// set one, else the event loop ends.
class ApplicationTerminator {
public:
    static void setHandler(std::function<void()> handler);
    // Returns at once; the handler runs on the main queue.
    static void requestTermination();
};
