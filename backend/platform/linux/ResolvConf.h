#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The resolver file /etc/resolv.conf, read and written by plain functions.
namespace platform::linuxnet {

struct ResolvConf {
    QStringList nameservers;
    QStringList search;  // "domain" and "search" lines, in order
    QStringList options; // the "options" lines as they stand
};

ResolvConf parseResolvConf(const QByteArray& text);

// The file that points DNS at the resolver with the search domain, keeping
// the options of the file it replaces.
QByteArray renderResolvConf(const QString& resolver, const QString& domain,
                            const QStringList& options, const QString& note);

// Whether the file already says what renderResolvConf would.
bool resolvConfPointsAt(const ResolvConf& conf, const QString& resolver, const QString& domain);

// Who answers name look-ups for the machine, judged by where /etc/resolv.conf
// leads: systemd-resolved when it is resolved's own file, else the file.
enum class DnsManager { Resolved, File };
DnsManager dnsManagerFor(const QString& resolvConfTarget);

} // namespace platform::linuxnet
