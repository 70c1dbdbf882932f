/*
 * Hands out one process-wide network setup: the installed one if set, otherwise a
 * LinuxNetworkSetup built on first use.
 */
#include "NetworkSetup.h"

#include "LinuxNetworkSetup.h"

namespace platform {

namespace {
NetworkSetup* installed = nullptr;
}

NetworkSetup* NetworkSetup::instance() {
    if (installed) {
        return installed;
    }
    static LinuxNetworkSetup machine;
    return &machine;
}

void NetworkSetup::setInstance(NetworkSetup* setup) {
    installed = setup;
}

} // namespace platform
