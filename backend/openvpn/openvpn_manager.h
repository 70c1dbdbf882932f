#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QStringList>

// Starts the OpenVPN program of the service's program folder and tells whether
// it runs. The only OpenVPN it knows is the one it started and still holds.
namespace openvpn_manager {

constexpr quint16 kManagementPort = 10011;

// 0 started, 1 failed to start, 2 our OpenVPN was already running.
int start(const QString& host, bool isEncrypted);

bool isRunning();

// The process id of our running OpenVPN; 0 when none runs.
int runningOpenVpnPid();

// Once our OpenVPN has ended or been stopped: its pid file becomes
// "openvpn.last_pid", replacing an older one.
void keepLastPid();

// The pieces of a start, used by start() and by the tests.
QStringList buildArguments(const QString& host, bool isEncrypted, const QString& proxyText);
QString proxyText(const QList<QNetworkProxy>& proxies);
// A host name (letters, digits, "-" and ".", not beginning with "-") or an IP
// address (an IPv6 scope only as an interface name): the only hosts handed to
// openvpn.
bool isValidHost(const QString& host);
// The program folder, openvpn, the scripts and the CA file may be used as
// root, and the data folder is private.
bool areLaunchFilesTrusted(QString* reason);

// Writes a fresh random management password to its file (0600), whole or not
// at all.
bool writeManagementPassword();
// Removes it once the OpenVPN that read it has ended.
void removeManagementPassword();
// The current management password; null when there is none.
QString managementPassword();

} // namespace openvpn_manager
