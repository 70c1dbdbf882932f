#pragma once

#include "DynamicStore.h"
#include "NetworkPreferences.h"
#include "ReachabilityTarget.h"

#include <QHostAddress>
#include <QString>

#include <memory>

namespace platform {

// Our stand-in for the SystemConfiguration framework: dynamic store, network
// preferences and reachability. Every factory answers null when the object
// cannot be made.
class SystemConfiguration {
public:
    virtual ~SystemConfiguration() = default;

    virtual std::unique_ptr<DynamicStore> createDynamicStore(const QString& name) = 0;
    virtual std::unique_ptr<NetworkPreferences> createPreferences(const QString& name) = 0;
    virtual std::unique_ptr<ReachabilityTarget>
    createReachabilityWithAddress(const QHostAddress& address, quint16 port) = 0;
    virtual std::unique_ptr<ReachabilityTarget> createReachabilityWithName(const QString& host) = 0;

    // The implementation in use: the machine's, unless another was installed.
    static SystemConfiguration* instance();
    // Installs an implementation (not owned) for the process; nullptr goes
    // back to the machine's. Tests install their fakes this way.
    static void setInstance(SystemConfiguration* configuration);
};

} // namespace platform
