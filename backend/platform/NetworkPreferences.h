#pragma once

#include <QList>
#include <QString>

namespace platform {

// One network service of the system's network preferences.
struct NetworkService {
    QString serviceID;
    QString name;          // user-visible name
    QString interfaceType; // one of the kInterfaceType texts, or another kind
    QString bsdName;       // empty when the service has no interface name
    bool enabled = false;
};

inline const char kInterfaceTypeIEEE80211[] = "IEEE80211";
inline const char kInterfaceTypePPP[] = "PPP";
inline const char kInterfaceTypeEthernet[] = "Ethernet";

// The system's network preferences: the configured services in service order.
class NetworkPreferences {
public:
    virtual ~NetworkPreferences() = default;

    virtual QList<NetworkService> copyAllServices() const = 0;
};

} // namespace platform
