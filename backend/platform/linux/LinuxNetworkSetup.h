#pragma once

#include "LinuxIp.h"
#include "NetworkSetup.h"

namespace platform {

// The network setup of Linux. Services are interfaces; the primary one is the
// interface of the default route in use, remembered while a VPN or a broken
// routing table hides it. DNS goes through systemd-resolved when
// /etc/resolv.conf is resolved's, else into that file; DHCP through
// systemd-networkd, NetworkManager or dhclient, whichever manages the
// interface; Wi-Fi through iw and rfkill; the tun device is /dev/net/tun.
class LinuxNetworkSetup : public NetworkSetup {
public:
    QString primaryInterface() override;
    QString primaryService() override;
    QString configMethod(const QString& serviceId) override;
    QString router(const QString& serviceId) override;
    void setPrimaryDns(const QString& resolver, const QString& domain) override;
    QString renewDhcp(const QString& interfaceName) override;
    bool wifiNetworksAvailable(const QString& interfaceName) override;
    bool isWifiPowerOn() override;
    QString turnWifiOn() override;
    void loadTunDriver(const QString& moduleDir) override;

    // Where the DNS repair keeps the resolver file it replaced.
    static QString savedResolvConfPath();

private:
    linuxnet::Primary remembered_;
};

} // namespace platform
