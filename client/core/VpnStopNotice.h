#pragma once

#include <QString>

// How the user learns that the VPN could not be turned off on a road that
// needed it off: a desktop notification in the interface language, and a log
// line. Called on the main thread; returns at once (the notification is sent
// from a pooled thread, which the application's end waits for).
class VpnStopNotice {
public:
    enum class Road {
        Quit,         // the application ends with the VPN on
        Restart,      // the window is not rebuilt
        Update,       // the update is neither downloaded nor installed
        EarlierStart, // an earlier start's VPN is still on at this start
    };

    // The interface text of the road's notice.
    static QString textKey(Road road);
    static void tell(Road road);
};
