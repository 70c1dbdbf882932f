#pragma once

#include <QString>
#include <QStringList>

// What the macOS network tools print, read by plain functions.
namespace platform::macos {

// Patterns over scutil output; the first group is the value.
inline const char kPrimaryInterfacePattern[] = R"(PrimaryInterface\s:\s([\w-]+))";
inline const char kPrimaryServicePattern[] = R"(PrimaryService\s:\s([\w-]+))";
inline const char kConfigMethodPattern[] = R"(ConfigMethod\s:\s([\w-]+))";
inline const char kRouterPattern[] = R"(Router\s:\s((\d{1,3}\.){3,3}\d{1,3}))";
// The DNS repair insists on the line of its own.
inline const char kDnsServicePattern[] = R"(\n\s\sPrimaryService\s:\s([\w-]+)\n)";

// The pattern's first group at its first match; empty when there is none.
QString firstGroup(const QString& text, const QString& pattern);
QString dnsScript(const QString& serviceId, const QString& resolver, const QString& domain);
// A Wi-Fi scan lists networks when its output holds five colons or more.
bool scanListsNetworks(const QString& scanOutput);
bool isWifiOff(const QString& infoOutput);
// The gateway column of every default line of "netstat -rn" output (columns
// split on blanks and tabs); a column that is no gateway word is left out.
QStringList parseDefaultGateways(const QString& netstatOutput);
// Whether one read of "route monitor" reports an added or deleted default route.
bool isDefaultRouteChange(const QString& chunk);

} // namespace platform::macos
