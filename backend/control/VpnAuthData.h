#pragma once

#include <QString>

// The credentials and server of one activation, as the control client sends
// them in "ZMR_VPN_ACTIVATE".
struct VpnAuthData {
    QString host;
    QString username;
    QString password;
    bool encrypted = false;
};

// Reads the small XML text of the activation command; what cannot be read
// stays at its default (a partly filled value when the document ends early).
VpnAuthData vpnAuthDataFromString(const QString& text);
