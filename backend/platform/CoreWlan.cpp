/*
 * Hands out the installed implementation while there is one, otherwise a single LinuxCoreWlan
 * built on first need.
 */
#include "CoreWlan.h"

#include "LinuxCoreWlan.h"

namespace platform {

namespace {
CoreWlan* installed = nullptr;
}

CoreWlan* CoreWlan::instance() {
    if (installed) {
        return installed;
    }
    static LinuxCoreWlan machine;
    return &machine;
}

void CoreWlan::setInstance(CoreWlan* coreWlan) {
    installed = coreWlan;
}

} // namespace platform
