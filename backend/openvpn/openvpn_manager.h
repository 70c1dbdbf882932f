#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QStringList>

// Starts the OpenVPN program of the application directory and tells whether
// an OpenVPN process runs.
namespace openvpn_manager {

constexpr quint16 kManagementPort = 10011;

// 0 started, 1 failed to start, 2 an OpenVPN process was already running.
int start(const QString& host, bool isEncrypted);

bool isRunning();

// The id from the pid file when that process is our OpenVPN; else -1 when an
// OpenVPN of ours runs that the pid file does not name (yet); else 0.
int runningOpenVpnPid();

// The process id written in the pid file; 0 when there is none.
uint pidFromFile();

// An OpenVPN of ours runs (OpenVpnProcess): our user's process of the
// application directory's program, started to write our pid file.
bool isAnyOpenVpnProcessRunning();

// The pieces of a start, used by start() and by the tests.
QStringList buildArguments(const QString& host, bool isEncrypted, const QString& proxyText);
QString proxyText(const QList<QNetworkProxy>& proxies);
// A host name (letters, digits, "-" and ".", not beginning with "-") or an IP
// address (an IPv6 scope only as an interface name): the only hosts handed to
// openvpn.
bool isValidHost(const QString& host);
// The application directory, openvpn and the scripts may be run as root.
bool areLaunchFilesTrusted(QString* reason);

// Writes a fresh random management password to its file (0600), whole or not
// at all.
bool writeManagementPassword();
// Removes it once the OpenVPN that read it has ended.
void removeManagementPassword();
// The current management password; null when there is none.
QString managementPassword();

} // namespace openvpn_manager
