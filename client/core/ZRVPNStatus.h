#pragma once

// The VPN connection state; 4 is not used, only 3 counts as connected.
enum ZRVPNStatus : int {
    ZRVPNStatusAuthenticationFailed = 0, // shown as disconnected
    ZRVPNStatusDisconnected = 1,
    ZRVPNStatusConnecting = 2,
    ZRVPNStatusConnected = 3,
    ZRVPNStatusDisconnecting = 5,
};
