#pragma once

#include <QString>

namespace platform {

// The machine's network setup beyond the routes: which interface is primary
// and how it is configured, its DNS, its DHCP client, the Wi-Fi power and the
// tun device. Every call blocks the caller while it reads or changes.
class NetworkSetup {
public:
    virtual ~NetworkSetup() = default;

    // Empty when there is none.
    virtual QString primaryInterface() = 0;
    virtual QString primaryService() = 0;
    // "DHCP", "Manual" and so on; empty when not found.
    virtual QString configMethod(const QString& serviceId) = 0;
    // The router of the service's configuration; empty when none.
    virtual QString router(const QString& serviceId) = 0;
    // Points the primary service's DNS at the resolver with the search domain,
    // writing its own log lines.
    virtual void setPrimaryDns(const QString& resolver, const QString& domain) = 0;
    // Asks the DHCP client of the interface for a new lease; what it said.
    virtual QString renewDhcp(const QString& interfaceName) = 0;

    // A scan of the Wi-Fi interface lists networks.
    virtual bool wifiNetworksAvailable(const QString& interfaceName) = 0;
    // Unless the machine tells that the Wi-Fi power is off.
    virtual bool isWifiPowerOn() = 0;
    // Switches the Wi-Fi on; what the system said.
    virtual QString turnWifiOn() = 0;

    // Makes the tun device usable before openvpn starts; moduleDir is the
    // driver that the application ships where the system needs one.
    virtual void loadTunDriver(const QString& moduleDir) = 0;

    static NetworkSetup* instance();
    static void setInstance(NetworkSetup* setup);
};

} // namespace platform
