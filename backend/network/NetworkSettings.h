#pragma once

#include <QString>

// Built-in settings of the network repairs and the internet probe.
namespace NetworkSettings {

// The resolver the DNS repair points the primary service at.
inline QString publicDnsResolver() {
    return QStringLiteral("1.1.1.1");
}

// A host of our own web site: reachable means the internet is there.
inline QString internetProbeHost() {
    return QStringLiteral("www.calvenor.com");
}

} // namespace NetworkSettings
