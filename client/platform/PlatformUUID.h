#pragma once

#include <QString>

namespace platform {

// A stable identifier of this machine for one application: the machine id
// (/etc/machine-id) is the key of an HMAC-SHA256 over the application id, so the
// machine id itself never leaves the machine and other applications get other
// values. Shaped as an upper-case UUID text (8-4-4-4-12, version 8, RFC variant).
class PlatformUUID {
public:
    // Null when the machine id is unreadable or malformed.
    static QString forApplication(const QString& applicationId);

    static QString machineIdPath();
    // Reads another file in place of /etc/machine-id (tests); empty restores it.
    static void setMachineIdPath(const QString& path);
};

} // namespace platform
