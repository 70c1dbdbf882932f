#pragma once

#include <QString>
#include <QtGlobal>

#include <limits>

namespace platform {

// The system's Wi-Fi interface as CoreWLAN describes it.
class WifiInterface {
public:
    // CoreWLAN's security values (0 none ... 9 WPA2 Enterprise); unknown is
    // the largest integer.
    static constexpr qint64 kSecurityUnknown = std::numeric_limits<qint64>::max();

    virtual ~WifiInterface() = default;

    virtual QString interfaceName() const = 0;
    // The current network name; empty when not associated.
    virtual QString ssid() const = 0;
    virtual qint64 security() const = 0;
};

} // namespace platform
