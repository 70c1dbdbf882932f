#pragma once

#include <functional>

// How the update dialog stops a connected VPN before the download: the
// engine's stop, then `completion` on the main queue once the disconnect
// command has ended.
class UpdateVpnStop {
public:
    static void stopThen(std::function<void()> completion);
};
