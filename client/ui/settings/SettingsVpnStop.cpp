#include "SettingsVpnStop.h"

#include "ZRVPNManager.h"

void SettingsVpnStop::stopThen(std::function<void()> completion) {
    // Returns at once: the window stays responsive while the disconnect command runs.
    ZRVPNManager::sharedManager()->stopVPNConnectionAsync(std::move(completion));
}
