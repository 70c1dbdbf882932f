#pragma once

#include <QObject>

// Handlers of the control server and the controller's OpenVPN start run nested
// event loops; objects on their stack must not be freed from inside them. A
// guard marks such a region; isIdle() says that none is active and the thread
// runs its outermost event loop (or none).
class NestedLoopGuard {
public:
    NestedLoopGuard();
    ~NestedLoopGuard();
    NestedLoopGuard(const NestedLoopGuard&) = delete;
    NestedLoopGuard& operator=(const NestedLoopGuard&) = delete;

    static bool isIdle();

    // Frees the object with deleteLater once the thread is idle. It loses its
    // parent at once, so the release of its parent does not free it either.
    static void releaseWhenIdle(QObject* object);

    // Frees at once every object still waiting for its release, and those
    // whose deleteLater has not been served: for the end of the program,
    // after its event loop has returned (a released controller still has an
    // OpenVPN to stop).
    static void releasePendingNow();

private:
    static int s_depth;
};
