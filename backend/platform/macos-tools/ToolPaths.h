#pragma once

#include <QString>

namespace platform {

// The programs of the system that the service runs. touch, ps and sh are the
// machine's; the macOS network tools serve only the macOS-tool form of the
// network platform, which the test build points at the stand-ins in
// tests/stand-ins. The machine's own route and netstat are never used: they
// print other formats and really change routes.
enum class Tool {
    Kextload,     // /sbin/kextload
    Touch,        // /usr/bin/touch
    Ps,           // /bin/ps
    Shell,        // /bin/sh
    Netstat,      // /usr/sbin/netstat
    Route,        // /sbin/route
    Scutil,       // /usr/sbin/scutil
    Networksetup, // /usr/sbin/networksetup
    Airport,      // the Wi-Fi tool of Apple80211.framework
    Ipconfig,     // /usr/sbin/ipconfig
};

QString toolPath(Tool tool);

// The folder the stand-ins come from, empty in the product build.
QString standInFolder();

} // namespace platform
