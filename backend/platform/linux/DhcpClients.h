#pragma once

#include "ProcessIdentity.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Which DHCP client manages an interface, judged by plain functions from what
// the machine shows of them.
namespace platform::linuxnet {

// Where the system's own dhclient keeps its files (as ifupdown runs it:
// /run/dhclient.IF.pid, /var/lib/dhcp/dhclient.IF.leases). Only files directly
// in these root-only folders are handed to a dhclient run as root.
extern const char kDhclientPidFolder[];
extern const char kDhclientLeaseFolder[];

// systemd-networkd's state file of the link (/run/systemd/netif/links/INDEX)
// says that it configures the link.
bool networkdManages(const QByteArray& linkStateFile);

// "nmcli -t -g GENERAL.STATE device show IF" names a state in which
// NetworkManager manages the device (not unmanaged or unavailable).
bool networkManagerManages(const QByteArray& deviceState);

// The command line (the program first) is that of a dhclient of its own for
// the interface: not NetworkManager's, not a release or a stop. Judged by
// names only; whether it may be restarted is dhclientRefusal's to say.
bool isDhclientFor(const QString& interfaceName, const QStringList& arguments);

// Why the path is not a file directly in the folder (absolute, no empty, "."
// or ".." component); empty when it is.
QString dhcpFileProblem(const QString& path, const QString& folder);

// Why root may not restart the dhclient of this process; empty when it may:
// the process runs the system's dhclient (the same file) as root, real and
// effective, and its pid and lease files, where it names them, lie directly
// in kDhclientPidFolder and kDhclientLeaseFolder.
QString dhclientRefusal(const ProcessIdentity& process, const FileId& systemDhclient);

// The pid file and the lease file that the dhclient names; empty when it
// names none.
QString dhclientPidFile(const QStringList& running);
QString dhclientLeaseFile(const QStringList& running);

// The arguments that stop that dhclient (its pid file kept) and that start it
// again for a fresh lease: its pid and lease files kept, without waiting for
// the lease. Only for a dhclient that dhclientRefusal lets through.
QStringList dhclientStopArguments(const QString& interfaceName, const QStringList& running);
QStringList dhclientRestartArguments(const QString& interfaceName, const QStringList& running);

// A pid file as dhclient writes it, naming the process.
bool pidFileNames(const QByteArray& content, qint64 pid);

} // namespace platform::linuxnet
