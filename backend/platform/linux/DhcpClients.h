#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Which DHCP client manages an interface, judged by plain functions from what
// the machine shows of them.
namespace platform::linuxnet {

// systemd-networkd's state file of the link (/run/systemd/netif/links/INDEX)
// says that it configures the link.
bool networkdManages(const QByteArray& linkStateFile);

// "nmcli -t -g GENERAL.STATE device show IF" names a state in which
// NetworkManager manages the device (not unmanaged or unavailable).
bool networkManagerManages(const QByteArray& deviceState);

// A dhclient of its own for the interface (not NetworkManager's) among the
// command lines of the running processes: its arguments, the program first;
// empty when there is none.
QStringList dhclientFor(const QString& interfaceName, const QList<QStringList>& commandLines);

// The arguments that restart that dhclient for a fresh lease: its pid file
// and lease file kept, without waiting for the lease.
QStringList dhclientRestartArguments(const QString& interfaceName, const QStringList& running);

} // namespace platform::linuxnet
