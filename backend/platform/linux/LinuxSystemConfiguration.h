#pragma once

#include "SystemConfiguration.h"

namespace platform {

// The Linux stand-in: reads what the machine has (interfaces, addresses,
// /proc/net/route) and never changes anything. One service per non-loopback
// interface, named and identified by the interface.
class LinuxSystemConfiguration : public SystemConfiguration {
public:
    std::unique_ptr<DynamicStore> createDynamicStore(const QString& name) override;
    std::unique_ptr<NetworkPreferences> createPreferences(const QString& name) override;
    std::unique_ptr<ReachabilityTarget> createReachabilityWithAddress(const QHostAddress& address,
                                                                      quint16 port) override;
    std::unique_ptr<ReachabilityTarget> createReachabilityWithName(const QString& host) override;

    // Whether /proc/net/route holds an IPv4 default route.
    static bool hasDefaultRoute();
    static bool isWireless(const QString& interfaceName);
};

} // namespace platform
