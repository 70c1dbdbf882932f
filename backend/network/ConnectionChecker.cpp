/*
 * Reduces the list of network connections to one state that tells the user what stands between the
 * machine and the internet. currentPhysicalState gathers the inputs through NetworkCtl,
 * physicalStateOf makes the decision from them without touching the platform, and nameOf supplies
 * the text for the log. Nothing is kept between calls.
 */
#include "ConnectionChecker.h"

#include "NetworkCtl.h"

#include <QDebug>

namespace ConnectionChecker {

ConnectionPhysicalState physicalStateOf(const QList<NetworkConnection>& connections,
                                        bool internetExists) {
    bool connected = false;
    bool networksAvailable = false;
    bool noNetworks = false;
    bool wifiOff = false;
    bool noIp = false;
    // The facts are collected over all connections before anything is decided, so the order of the
    // list has no influence on the result.
    for (const NetworkConnection& c : connections) {
        connected = connected || c.hasIpv4Address;
        const bool onAndPowered = c.enabled && c.powered;
        if (c.type == NetworkConnection::WiFi) {
            if (onAndPowered && !c.linkActive) {
                networksAvailable = networksAvailable || c.networksAvailable;
                noNetworks = noNetworks || !c.networksAvailable;
            }
            wifiOff = wifiOff || !onAndPowered;
        }
        noIp = noIp || (onAndPowered && c.linkActive && !c.hasIpv4Address);
    }
    // The order of these checks is the ranking. With a powered, unlinked Wi-Fi that sees networks
    // and a wired link without an address, both networksAvailable and noIp are set, and
    // WirelessNetworksAvailable wins. An empty list sets no flag and ends as NoInternetConnection.
    if (connected) {
        return internetExists ? Connected : NoInternetConnection;
    }
    if (networksAvailable) {
        return WirelessNetworksAvailable;
    }
    if (noNetworks) {
        return NoWirelessNetworks;
    }
    if (wifiOff) {
        return WifiDisabled;
    }
    if (noIp) {
        return NoIpConfigured;
    }
    return NoInternetConnection;
}

QString nameOf(ConnectionPhysicalState state) {
    switch (state) {
    case Connected:
        return QStringLiteral("Connected");
    case NoInternetConnection:
        return QStringLiteral("NoInternetConnection");
    case WifiDisabled:
        return QStringLiteral("WifiDisabled");
    case NoIpConfigured:
        return QStringLiteral("NoIpConfigured");
    case NoWirelessNetworks:
        return QStringLiteral("NoWirelessNetworks");
    case WirelessNetworksAvailable:
        return QStringLiteral("WirelessNetworksAvailable");
    }
    return QString();
}

ConnectionPhysicalState currentPhysicalState() {
    // Scanning is allowed here because an unlinked Wi-Fi needs it to tell available networks from
    // none.
    const QList<NetworkConnection> connections = NetworkCtl::getNetworkConnections(false);
    bool connected = false;
    for (const NetworkConnection& c : connections) {
        connected = connected || c.hasIpv4Address;
    }
    // The internet probe runs only when it can change the answer.
    const bool internet = connected && NetworkCtl::isInternetConnectionExisted();
    const ConnectionPhysicalState state = physicalStateOf(connections, internet);
    qDebug().noquote() << "ConnectionPhysicalState -" << nameOf(state);
    return state;
}

} // namespace ConnectionChecker
