#include "SettingsVpnStop.h"

#include "MainQueue.h"
#include "ZRVPNManager.h"

void SettingsVpnStop::stopThen(std::function<void()> completion) {
    // The engine's stop returns once the disconnect command has ended.
    ZRVPNManager::sharedManager()->stopVPNConnection();
    platform::MainQueue::async(std::move(completion));
}
