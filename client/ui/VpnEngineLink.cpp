#include "VpnEngineLink.h"

#include "MainQueue.h"
#include "ZRVPNManager.h"

VpnEngineLink* VpnEngineLink::shared() {
    static VpnEngineLink* instance = new VpnEngineLink;
    return instance;
}

VpnEngineLink::VpnEngineLink() {
    // The engine calls back on the reporting thread; the screens read the
    // state on the main thread, in the order reported.
    ZRVPNManager::sharedManager()->setOnConnectionStateChange([](int state) {
        platform::MainQueue::async(
            [state] { Q_EMIT VpnEngineLink::shared()->stateChanged(state); });
    });
}

void VpnEngineLink::stopVPNConnection(std::function<void()> completion) {
    // The disconnect command runs off the main thread: the window keeps
    // answering while sudo and the client end.
    ZRVPNManager::sharedManager()->stopVPNConnectionAsync(std::move(completion));
}
