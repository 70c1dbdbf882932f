#pragma once

#include "NetworkConnection.h"
#include "NetworkTypes.h"

#include <QList>
#include <QString>

// Facts about the machine's network and the repairs after a VPN drop. No
// state; every call blocks the calling (main) thread while its tools run.
namespace NetworkCtl {

// The longest wait for one run of scutil, netstat or ipconfig.
constexpr int kToolTimeoutMs = 3000;

// Patterns over scutil output; the first group is the value.
inline const char kPrimaryInterfacePattern[] = R"(PrimaryInterface\s:\s([\w-]+))";
inline const char kPrimaryServicePattern[] = R"(PrimaryService\s:\s([\w-]+))";
inline const char kConfigMethodPattern[] = R"(ConfigMethod\s:\s([\w-]+))";
inline const char kRouterPattern[] = R"(Router\s:\s((\d{1,3}\.){3,3}\d{1,3}))";
// recoverDNS insists on the line of its own.
inline const char kDnsServicePattern[] = R"(\n\s\sPrimaryService\s:\s([\w-]+)\n)";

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

// Runs scutil with the script on its standard input; its output, or what
// there is of it when it did not finish in time.
QString runScutil(const QString& script);

// The pieces without plumbing.
WirelessSecurity wirelessSecurityFromCoreWlan(qint64 value);
// The pattern's first group at its first match; empty when there is none.
QString firstGroup(const QString& text, const QString& pattern);
QString dnsScript(const QString& serviceId, const QString& resolver);
// A Wi-Fi scan lists networks when its output holds five colons or more.
bool scanListsNetworks(const QString& scanOutput);
bool isWifiOff(const QString& infoOutput);

} // namespace NetworkCtl
