#pragma once

// Sent to the control client as decimal numbers in the local-connection event.

enum ConnectionPhysicalState {
    Connected = 0,
    NoInternetConnection = 1,
    WifiDisabled = 2,
    NoIpConfigured = 3,
    NoWirelessNetworks = 4,
    WirelessNetworksAvailable = 5,
};

enum WirelessSecurity {
    SecurityUnknown = 0,
    SecurityNone = 1,
    SecurityWEP = 2,
    SecurityWPA = 3,
    SecurityWPA2 = 4,
};
