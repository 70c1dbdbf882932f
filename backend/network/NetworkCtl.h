#pragma once

#include "NetworkConnection.h"
#include "NetworkTypes.h"

#include <QList>
#include <QString>

// Facts about the machine's network and the repairs after a VPN drop, over
// the platform layer. No state; every call blocks the calling (main) thread
// while the platform reads or changes.
namespace NetworkCtl {

QList<NetworkConnection> getNetworkConnections(bool noScan);
bool isConnectionEnabled();
bool isConnectionSecured();
bool isInternetConnectionExisted();
QString getDefaultNetworkInterface();
QString getPrimaryService();
QString getTcpIpConfigMethod();
QString getStaticRouter();
void renewDHCP(const QString& interfaceName);
void recoverDNS();
void getWifiStatus(QString& ssid, WirelessSecurity& security);
QString typeOfNetworkConnectionReadable();
// Always true; on tells whether the Wi-Fi power is on.
bool checkWiFiAdapter(bool& on);
QString turnon_wifi();

// The pieces without plumbing.
WirelessSecurity wirelessSecurityFromCoreWlan(qint64 value);

} // namespace NetworkCtl
