/*
 * Picks the Routes in use: an installed, borrowed one, or else a LinuxRoutes built when first
 * needed.
 */
#include "Routes.h"

#include "LinuxRoutes.h"

namespace platform {

namespace {
Routes* installed = nullptr;
}

Routes* Routes::instance() {
    if (installed) {
        return installed;
    }
    static LinuxRoutes machine;
    return &machine;
}

void Routes::setInstance(Routes* routes) {
    installed = routes;
}

} // namespace platform
