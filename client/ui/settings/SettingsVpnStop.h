#pragma once

#include <functional>

// How the settings panel stops a connected VPN before the window is rebuilt:
// the engine's stop, then `completion` on the main thread once the disconnect
// command has ended.
class SettingsVpnStop {
public:
    static void stopThen(std::function<void()> completion);
};
