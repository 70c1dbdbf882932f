#pragma once

#include "NetworkSetup.h"

namespace platform {

// The network setup through the macOS tools: scutil, ipconfig, the airport
// tool, networksetup and kextload. Built into the test build only, where the
// tools are the stand-ins.
class MacToolsNetworkSetup : public NetworkSetup {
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

    // Runs scutil with the script on its standard input; its output, or what
    // there is of it when it did not finish in time.
    static QString runScutil(const QString& script);
};

} // namespace platform
