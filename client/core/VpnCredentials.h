#pragma once

#include <QString>

// The VPN account as kept in the keychain; a field is null when its item is absent.
struct VpnCredentials {
    QString username;
    QString password;
};
