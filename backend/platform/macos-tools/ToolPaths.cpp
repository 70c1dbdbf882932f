#include "ToolPaths.h"

namespace platform {

namespace {

struct ToolEntry {
    Tool tool;
    const char* macPath;
    // Tools that Linux has with the same behaviour are run from the machine
    // even in the test build.
    bool standIn;
};

const ToolEntry kTools[] = {
    {Tool::Kextload, "/sbin/kextload", true},
    {Tool::Touch, "/usr/bin/touch", false},
    {Tool::Ps, "/bin/ps", false},
    {Tool::Shell, "/bin/sh", false},
    {Tool::Netstat, "/usr/sbin/netstat", true},
    {Tool::Route, "/sbin/route", true},
    {Tool::Scutil, "/usr/sbin/scutil", true},
    {Tool::Networksetup, "/usr/sbin/networksetup", true},
    {Tool::Airport,
     "/System/Library/PrivateFrameworks/Apple80211.framework/Versions/Current/Resources/airport",
     true},
    {Tool::Ipconfig, "/usr/sbin/ipconfig", true},
};

} // namespace

QString standInFolder() {
#ifdef CORVASHELM_STAND_IN_DIR
    return QStringLiteral(CORVASHELM_STAND_IN_DIR);
#else
    return QString();
#endif
}

QString toolPath(Tool tool) {
    for (const ToolEntry& entry : kTools) {
        if (entry.tool != tool) {
            continue;
        }
        const QString macPath = QString::fromLatin1(entry.macPath);
        if (!entry.standIn) {
            return macPath;
        }
        // The macOS network tools exist only as the stand-ins of the tests.
        const QString folder = standInFolder();
        return folder.isEmpty() ? QString()
                                : folder + QLatin1Char('/') + macPath.section(QLatin1Char('/'), -1);
    }
    return QString();
}

} // namespace platform
