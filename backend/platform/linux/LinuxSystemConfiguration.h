#pragma once

#include "SystemConfiguration.h"

#include <QStringList>

namespace platform {

// The Linux form: reads what the machine has (interfaces, addresses, routes)
// and never changes anything. One service per non-loopback interface, named
// and identified by the interface. Scheduled reachability follows the
// kernel's notices of link, address and route changes; a host name is looked
// up off the calling thread, which waits for it only a short while.
class LinuxSystemConfiguration : public SystemConfiguration {
public:
    // How long a caller waits for a name look-up before it counts as failed
    // (the look-up goes on and its answer serves the next question).
    static constexpr int kNameLookupWaitMs = 1000;

    std::unique_ptr<DynamicStore> createDynamicStore(const QString& name) override;
    std::unique_ptr<NetworkPreferences> createPreferences(const QString& name) override;
    std::unique_ptr<ReachabilityTarget> createReachabilityWithAddress(const QHostAddress& address,
                                                                      quint16 port) override;
    std::unique_ptr<ReachabilityTarget> createReachabilityWithName(const QString& host) override;

    // Whether /proc/net/route holds an IPv4 default route.
    static bool hasDefaultRoute();
    static bool isWireless(const QString& interfaceName);
    // The wireless interfaces of the machine, by name.
    static QStringList wirelessInterfaces();
    // The radio of the wireless interface is switched off (rfkill).
    static bool isRadioBlocked(const QString& interfaceName);
};

} // namespace platform
