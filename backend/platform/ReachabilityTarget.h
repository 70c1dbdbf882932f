#pragma once

#include <QtGlobal>

#include <functional>

namespace platform {

// Whether a network address or host can be reached with the current
// configuration, asked once or watched.
class ReachabilityTarget {
public:
    static constexpr quint32 kReachable = 2;
    static constexpr quint32 kConnectionRequired = 4;

    using Callback = std::function<void(quint32 flags)>;

    virtual ~ReachabilityTarget() = default;

    // The current flags; false when the query failed.
    virtual bool getFlags(quint32* flags) = 0;
    // The function told about changed flags once scheduled; an empty one clears it.
    virtual bool setCallback(Callback callback) = 0;
    // Deliveries start on the calling thread's event loop.
    virtual bool scheduleWithRunLoop() = 0;
    virtual bool unscheduleFromRunLoop() = 0;
};

} // namespace platform
