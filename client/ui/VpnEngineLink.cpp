#include "VpnEngineLink.h"

#include "MainQueue.h"
#include "ZRVPNManager.h"

#include <QPointer>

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
    ZRVPNManager::sharedManager()->stopVPNConnection();
    platform::MainQueue::async([completion] {
        if (completion) {
            completion();
        }
    });
}
