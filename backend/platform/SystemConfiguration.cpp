/*
 * Holds the process-wide choice of implementation: an installed pointer wins, otherwise one
 * LinuxSystemConfiguration is built on first use and lent out.
 */
#include "SystemConfiguration.h"

#include "LinuxSystemConfiguration.h"

namespace platform {

namespace {
SystemConfiguration* installed = nullptr;
}

SystemConfiguration* SystemConfiguration::instance() {
    if (installed) {
        return installed;
    }
    static LinuxSystemConfiguration machine;
    return &machine;
}

void SystemConfiguration::setInstance(SystemConfiguration* configuration) {
    installed = configuration;
}

} // namespace platform
