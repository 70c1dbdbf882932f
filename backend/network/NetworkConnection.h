#pragma once

#include <QString>

// One network service of the machine as the network facts see it.
struct NetworkConnection {
    enum Type { WiFi = 0, PPP = 1, Other = 2 };

    QString bsdName; // empty when the service has no interface name
    QString name;
    int type = Other;
    bool enabled = false;
    bool powered = false; // Wi-Fi power; true for other kinds
    bool linkActive = false;
    bool networksAvailable = false; // usable: link up or a scan found networks
    bool hasIpv4Address = false;
};
