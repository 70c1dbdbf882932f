#include "VpnEngineLink.h"

#include "ZRVPNManager.h"

VpnEngineLink* VpnEngineLink::shared() {
    static VpnEngineLink* instance = new VpnEngineLink;
    return instance;
}

VpnEngineLink::VpnEngineLink() {
    // The engine queues this signal to the main thread in one step with
    // storing the state, so the screens get the states in the engine's own
    // order. Its callback runs on the reporting threads after that step: a
    // report of the output thread could pass the main thread's.
    connect(ZRVPNManager::sharedManager(), &ZRVPNManager::connectionStateChanged, this,
            &VpnEngineLink::stateChanged);
}
