#pragma once

#include <QMetaType>

// The verdict on the OpenVPN process that the activation controller acts on.
// Scoped: other enumerations of the service share these value names.
enum class VpnState {
    Connecting = 0,
    Connected = 1,
    Exited = 2,
    AuthFailed = 3,
    Error = 4,
    AuthRejected = 5,
    Fatal = 6,
    ConnectedWithErrors = 7,
};

Q_DECLARE_METATYPE(VpnState)
