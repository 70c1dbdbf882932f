#include "UpdateVpnStop.h"

#include "ZRVPNManager.h"

void UpdateVpnStop::stopThen(std::function<void()> completion) {
    // The stop that returns at once: the dialog stays responsive while the
    // disconnect command runs, and the download starts once it has ended.
    ZRVPNManager::sharedManager()->stopVPNConnectionAsync(std::move(completion));
}
