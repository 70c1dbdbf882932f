#pragma once

#include "WifiInterface.h"

#include <functional>
#include <memory>

namespace platform {

// Our stand-in for CoreWLAN: the default Wi-Fi interface and the notice that
// its network name changed.
class CoreWlan {
public:
    using Observer = std::function<void()>;

    virtual ~CoreWlan() = default;

    // Null when the machine has no Wi-Fi interface.
    virtual std::shared_ptr<WifiInterface> defaultInterface() = 0;
    // Registers for network-name changes; answers a token for the removal.
    virtual int addSsidChangeObserver(Observer observer) = 0;
    virtual void removeSsidChangeObserver(int token) = 0;

    // The implementation in use: the machine's, unless another was installed.
    static CoreWlan* instance();
    // Installs an implementation (not owned); nullptr goes back to the machine's.
    static void setInstance(CoreWlan* coreWlan);
};

} // namespace platform
