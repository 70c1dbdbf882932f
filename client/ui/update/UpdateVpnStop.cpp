#include "UpdateVpnStop.h"

#include "MainQueue.h"
#include "ZRVPNManager.h"

void UpdateVpnStop::stopThen(std::function<void()> completion) {
    // The engine's stop returns once the disconnect command has ended.
    ZRVPNManager::sharedManager()->stopVPNConnection();
    platform::MainQueue::async(std::move(completion));
}
