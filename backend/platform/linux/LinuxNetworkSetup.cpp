/*
 * Finds the primary connection and puts a machine's network back in order: DNS, DHCP leases, Wi-Fi
 * power and the TUN device. Where a manager owns the setting it is asked to do the work:
 * systemd-resolved for DNS, systemd-networkd or NetworkManager for DHCP. Otherwise the resolver
 * file is rewritten or a dhclient restarted here. primaryInterface stores the last connection that
 * had a router in remembered_, which later calls and router fall back on. External programs go
 * through runTool, and what they say comes back as text or goes to the log.
 */
#include "LinuxNetworkSetup.h"

#include "ChildPlacement.h"
#include "DhcpClients.h"
#include "FileSafety.h"
#include "Folder.h"
#include "IwOutput.h"
#include "LinuxSystemConfiguration.h"
#include "LinuxTool.h"
#include "ProcessIdentity.h"
#include "ResolvConf.h"
#include "ServiceFolders.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/rfkill.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using linuxnet::runTool;
using linuxnet::ToolRun;

const char kResolvConf[] = "/etc/resolv.conf";

// Joins both output streams into one text for the log or the caller. A finished tool that printed
// nothing gives an empty text, which turnWifiOn relies on to drop quiet steps.
QString runText(const ToolRun& run) {
    QString text = QString::fromUtf8(run.output + run.errors).trimmed();
    if (!run.finished) {
        text += QStringLiteral(" (did not finish)");
    }
    return text;
}

// Returns a pointer into the caller's list, so the list must outlive its use; null when the name
// is not there.
const linuxnet::IpInterface* findInterface(const QList<linuxnet::IpInterface>& interfaces,
                                           const QString& name) {
    for (const linuxnet::IpInterface& interface : interfaces) {
        if (interface.name == name) {
            return &interface;
        }
    }
    return nullptr;
}

// An interface name taken where it enters a command run as root; anything
// else is refused with a log line.
bool acceptInterfaceName(const QString& name, const char* what) {
    if (linuxnet::isInterfaceName(name)) {
        return true;
    }
    qWarning().noquote() << "NetworkCtl:" << what << "refused: not an interface name:" << name;
    return false;
}

// The folder, when it is root's alone (and so is every folder above it).
Folder openRootFolder(const char* path, QString* why) {
    Folder folder = Folder::open(QLatin1String(path), why);
    QString unsafe;
    // A folder that opens but fails the ownership test is answered as a closed one, so callers
    // need to look at isOpen alone and find the reason in why.
    if (folder.isOpen() && !folder.isTrusted(&unsafe)) {
        *why = unsafe;
        return Folder();
    }
    return folder;
}

// Why the files of a dhclient that root may restart cannot be used as they
// stand: their folders must be root's alone, and its pid file (which
// "dhclient -x" signals) must name that very process.
QString dhclientFilesRefusal(const linuxnet::ProcessIdentity& process) {
    QString why;
    const QString leaseFile = linuxnet::dhclientLeaseFile(process.arguments);
    // The lease folder matters only when the command line names a lease file, since the restart
    // passes no lease option otherwise.
    if (!leaseFile.isEmpty() && !openRootFolder(linuxnet::kDhclientLeaseFolder, &why).isOpen()) {
        return QStringLiteral("its lease folder is not safe: ") + why;
    }
    const QString pidFile = linuxnet::dhclientPidFile(process.arguments);
    // Without a pid file on the command line there is no file left to check.
    if (pidFile.isEmpty()) {
        return QString();
    }
    const Folder folder = openRootFolder(linuxnet::kDhclientPidFolder, &why);
    if (!folder.isOpen()) {
        return QStringLiteral("its pid folder is not safe: ") + why;
    }
    // dhclientRefusal has already established that the path lies directly in this folder, so the
    // bare name is enough: "/run/dhclient.eth0.pid" becomes "dhclient.eth0.pid", looked up in the
    // folder just opened.
    const QString name = pidFile.mid(pidFile.lastIndexOf(QLatin1Char('/')) + 1);
    if (!folder.isTrustedFile(name, &why)) {
        return QStringLiteral("its pid file is not safe: ") + why;
    }
    QByteArray content;
    // 64 bytes leave ample room for the 20 digits and one newline that pidFileNames accepts at
    // most. A file left over from another process ends the attempt here.
    if (!folder.read(name, 64, &content) || !linuxnet::pidFileNames(content, process.pid)) {
        return QStringLiteral("its pid file %1 does not name it").arg(pidFile);
    }
    return QString();
}

// Starts the machine's DHCP client (it runs on as a daemon, for every user)
// out of the reach of whoever started this service: in the shared control
// group of root's that serves the whole machine, with the system's limits.
// Where that cannot be had it starts as before, and the log says why.
ToolRun restartDhclient(const QStringList& arguments) {
    rootbase::ChildPlacement placement;
    // Must come before the start, because the placement is handed to runTool; the verdict itself
    // only decides whether a warning is logged.
    const rootbase::ControlGroups::Verdict verdict = placement.prepare();
    if (verdict.state != rootbase::ControlGroups::State::OutOfReach) {
        qWarning().noquote() << "NetworkCtl: the restarted dhclient runs where this service was "
                                "started, in its caller's control groups:"
                             << QString::fromStdString(verdict.reason);
    }
    const ToolRun started =
        runTool(QStringLiteral("dhclient"), arguments, linuxnet::kChangeTimeoutMs, &placement);
    // Asked after the run, when the placement has been put to use. It is logged only if the
    // program started, as a failed start is not a matter of placement.
    const std::string missed = placement.outcome();
    if (started.started && !missed.empty()) {
        qWarning().noquote() << "NetworkCtl: the restarted dhclient:"
                             << QString::fromStdString(missed);
    }
    return started;
}

// The first dhclient of the interface that root may restart, or why each one
// found was left alone. A process is trusted by what it runs and who runs it
// (/proc/PID/exe, its users), never by its name.
QString renewOwnDhclient(const QString& interfaceName) {
    // The cheap test on the command line narrows the process list first; the fuller identity is
    // then read for the few that remain.
    QList<qint64> candidates;
    for (const qint64 pid : linuxnet::runningProcessIds()) {
        if (linuxnet::isDhclientFor(interfaceName, linuxnet::commandLineOf(pid))) {
            candidates.append(pid);
        }
    }
    if (candidates.isEmpty()) {
        return QStringLiteral("no DHCP client manages ") + interfaceName;
    }
    // Looked up once, so that each candidate is measured against the same file.
    const linuxnet::FileId systemDhclient =
        linuxnet::fileIdOf(linuxnet::systemProgram(QStringLiteral("dhclient")));
    QStringList refusals;
    for (const qint64 pid : candidates) {
        linuxnet::ProcessIdentity process;
        QString refusal;
        if (!linuxnet::readProcessIdentity(pid, &process, &refusal)) {
            refusal = QStringLiteral("it cannot be read: ") + refusal;
        } else if (!linuxnet::isDhclientFor(interfaceName, process.arguments)) {
            // The process may have ended, or its number been given to another, since the list was
            // made. The command line is therefore tested again on the fresh record, and one that
            // no longer fits is passed over without counting as a refusal.
            continue;
        } else {
            refusal = linuxnet::dhclientRefusal(process, systemDhclient);
            if (refusal.isEmpty()) {
                // The folders and the pid file are examined last, once the identity and the paths
                // have raised no objection.
                refusal = dhclientFilesRefusal(process);
            }
        }
        if (!refusal.isEmpty()) {
            refusals << QStringLiteral("dhclient %1: %2").arg(pid).arg(refusal);
            qWarning().noquote() << "NetworkCtl: DHCP of" << interfaceName
                                 << "left alone by the dhclient of process" << pid << ":"
                                 << refusal;
            continue;
        }
        // The arguments read earlier serve for both the stop and the restart, because the command
        // line in /proc disappears with the process.
        const ToolRun stopped =
            runTool(QStringLiteral("dhclient"),
                    linuxnet::dhclientStopArguments(interfaceName, process.arguments),
                    linuxnet::kChangeTimeoutMs);
        // This runs whatever the stop reported, so that a failed stop does not by itself leave the
        // interface without a client. Both texts go into the answer.
        const ToolRun started =
            restartDhclient(linuxnet::dhclientRestartArguments(interfaceName, process.arguments));
        return QStringLiteral("dhclient: ") + runText(stopped) + QLatin1Char(' ') +
               runText(started);
    }
    // Reached with no refusals when the candidates all vanished or changed in the meantime, which
    // amounts to having found none.
    if (refusals.isEmpty()) {
        return QStringLiteral("no DHCP client manages ") + interfaceName;
    }
    // Both values go in with a single arg call, so a "%1" inside a refusal text is not taken for a
    // placeholder.
    return QStringLiteral("DHCP of %1 left alone: %2")
        .arg(interfaceName, refusals.join(QStringLiteral("; ")));
}

// Replaces the file's content; in place when it cannot be renamed over (a
// file mounted there, as in containers).
bool replaceFile(const QString& path, const QByteArray& content) {
    // The temporary file sits beside its target because rename works within one file system. There
    // it swaps the content in one step, and a reader sees either the old file or the new one.
    const QString temporary = path + QStringLiteral(".corvashelm-new");
    if (writeFileNoFollow(temporary, content, 0644) &&
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) ==
            0) {
        return true;
    }
    ::unlink(QFile::encodeName(temporary).constData());
    // The rename fails on a mount point, so the existing file is emptied and rewritten instead.
    // This way is not atomic: a reader can meet a partly written file, and a failure here can
    // leave it incomplete.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // QFile buffers what it is given, so the byte count alone does not show that the data reached
    // the system; flush has to succeed too.
    return file.write(content) == content.size() && file.flush();
}

void setFileDns(const QString& path, const QString& resolver, const QString& domain) {
    QByteArray before;
    // Without the old content there is nothing to save and no options to carry over, so the file
    // is left untouched.
    if (!readFileNoFollow(path, &before)) {
        qWarning().noquote() << "NetworkCtl: cannot read" << path;
        return;
    }
    const linuxnet::ResolvConf conf = linuxnet::parseResolvConf(before);
    qDebug().noquote() << "NetworkCtl: DNS in" << path << "is"
                       << conf.nameservers.join(QLatin1Char(' '));
    // Leaving before the backup step keeps a repeated call with the same values from replacing the
    // saved original with the file written here.
    if (linuxnet::resolvConfPointsAt(conf, resolver, domain)) {
        qDebug() << "ok";
        return;
    }
    const QString saved = LinuxNetworkSetup::savedResolvConfPath();
    Folder data = ServiceFolders::openDataFolder(false, nullptr);
    // The copy has to be in place before the resolver file changes, since it is the record of what
    // was there; if it cannot be written, DNS stays as it was.
    if (!data.isOpen() ||
        !data.writeAtomically(ServiceFolders::savedResolvConfName(), before, 0600)) {
        qWarning().noquote() << "NetworkCtl: cannot keep the resolver file in" << saved
                             << "; it stays as it is";
        return;
    }
    // The old nameservers are dropped in favour of the resolver, while the options of the old file
    // are passed on.
    const QByteArray after = linuxnet::renderResolvConf(
        resolver, domain, conf.options,
        QStringLiteral("Written by corvashelm after a VPN drop; the file it replaced is ") + saved);
    if (!replaceFile(path, after)) {
        qWarning().noquote() << "NetworkCtl: cannot write" << path;
        return;
    }
    qDebug().noquote() << "NetworkCtl: DNS in" << path << "set to" << resolver << "search"
                       << domain;
}

void setResolvedDns(const QString& interfaceName, const QString& resolver, const QString& domain) {
    if (interfaceName.isEmpty()) {
        qDebug() << "NetworkCtl: no primary interface for systemd-resolved";
        return;
    }
    if (!acceptInterfaceName(interfaceName, "systemd-resolved DNS")) {
        return;
    }
    // resolvectl reads options anywhere before "--".
    const ToolRun dns =
        runTool(QStringLiteral("resolvectl"),
                {QStringLiteral("dns"), QStringLiteral("--"), interfaceName, resolver},
                linuxnet::kChangeTimeoutMs);
    // The search domain is set even when the DNS call failed, and the log below says "ok" only if
    // both succeeded.
    const ToolRun search =
        runTool(QStringLiteral("resolvectl"),
                {QStringLiteral("domain"), QStringLiteral("--"), interfaceName, domain},
                linuxnet::kChangeTimeoutMs);
    qDebug().noquote() << "NetworkCtl: systemd-resolved DNS of" << interfaceName << "set to"
                       << resolver << "search" << domain << ":"
                       << (dns.succeeded() && search.succeeded()
                               ? QStringLiteral("ok")
                               : runText(dns) + QLatin1Char(' ') + runText(search));
}

QString unblockWifi() {
    const int fd = ::open("/dev/rfkill", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return QStringLiteral("rfkill: cannot open /dev/rfkill");
    }
    struct rfkill_event event {};
    event.type = RFKILL_TYPE_WLAN;
    // The change applies to the radios of the given type as a group, so no device index is filled
    // in.
    event.op = RFKILL_OP_CHANGE_ALL;
    // Zero lifts the software block; a hardware switch is outside the reach of this event.
    event.soft = 0;
    // Sending the first version's size keeps the message the same even where the header declares a
    // longer event structure.
    const bool written = ::write(fd, &event, RFKILL_EVENT_SIZE_V1) == RFKILL_EVENT_SIZE_V1;
    ::close(fd);
    return written ? QString() : QStringLiteral("rfkill: cannot unblock the Wi-Fi");
}

} // namespace

QString LinuxNetworkSetup::savedResolvConfPath() {
    return ServiceFolders::dataFolderPath() + QLatin1Char('/') +
           ServiceFolders::savedResolvConfName();
}

QString LinuxNetworkSetup::primaryInterface() {
    QList<linuxnet::IpRoute> routes;
    QList<linuxnet::IpInterface> interfaces;
    if (!linuxnet::readRoutes(&routes) || !linuxnet::readInterfaces(&interfaces)) {
        return QString();
    }
    const linuxnet::Primary primary = linuxnet::choosePrimary(routes, interfaces, remembered_);
    // A connection without a router, such as a point-to-point link, does not displace the
    // remembered one, because router needs a gateway to fall back on. When choosePrimary returned
    // the remembered connection itself, storing it again changes nothing.
    if (!primary.interfaceName.isEmpty() && !primary.router.isEmpty()) {
        remembered_ = primary;
    }
    return primary.interfaceName;
}

// A service is identified by its interface name here, which is why configMethod and router compare
// the id they are given with device names.
QString LinuxNetworkSetup::primaryService() {
    return primaryInterface();
}

QString LinuxNetworkSetup::configMethod(const QString& serviceId) {
    QList<linuxnet::IpRoute> routes;
    QList<linuxnet::IpInterface> interfaces;
    if (!linuxnet::readRoutes(&routes) || !linuxnet::readInterfaces(&interfaces)) {
        // A failed read gives the same empty answer as an interface without an address.
        return QString();
    }
    return linuxnet::configMethodOf(serviceId, routes, interfaces);
}

QString LinuxNetworkSetup::router(const QString& serviceId) {
    QList<linuxnet::IpRoute> routes;
    if (linuxnet::readRoutes(&routes)) {
        // The routes come lowest metric first, so with several gateways on the interface the
        // preferred one is returned.
        for (const linuxnet::IpRoute& route : linuxnet::defaultRoutesOf(routes)) {
            if (route.dev == serviceId && !route.gateway.isEmpty()) {
                return route.gateway;
            }
        }
    }
    return remembered_.interfaceName == serviceId ? remembered_.router : QString();
}

void LinuxNetworkSetup::setPrimaryDns(const QString& resolver, const QString& domain) {
    // Links are resolved for two reasons: the real location shows who manages the file, and
    // renaming over the link itself would replace the link instead of the file behind it.
    const QString target = QFileInfo(QLatin1String(kResolvConf)).canonicalFilePath();
    if (linuxnet::dnsManagerFor(target) == linuxnet::DnsManager::Resolved) {
        setResolvedDns(primaryInterface(), resolver, domain);
    } else {
        // canonicalFilePath is empty when the file does not exist, and the plain path is then used
        // so that the log names something.
        setFileDns(target.isEmpty() ? QLatin1String(kResolvConf) : target, resolver, domain);
    }
}

QString LinuxNetworkSetup::renewDhcp(const QString& interfaceName) {
    if (!acceptInterfaceName(interfaceName, "DHCP renewal")) {
        return interfaceName + QStringLiteral(": not an interface name");
    }
    QList<linuxnet::IpInterface> interfaces;
    // The result is not checked because a failed read leaves the list empty, which ends in the "no
    // such interface" answer below.
    linuxnet::readInterfaces(&interfaces);
    const linuxnet::IpInterface* interface = findInterface(interfaces, interfaceName);
    if (!interface) {
        return interfaceName + QStringLiteral(": no such interface");
    }

    // networkd names its state files by interface index, so index 2 is looked up as links/2. If
    // the file cannot be opened, the search moves on to the next manager.
    QFile networkd(QStringLiteral("/run/systemd/netif/links/%1").arg(interface->index));
    if (networkd.open(QIODevice::ReadOnly) && linuxnet::networkdManages(networkd.read(65536))) {
        // networkctl reads options anywhere before "--".
        return QStringLiteral("systemd-networkd: ") +
               runText(runTool(QStringLiteral("networkctl"),
                               {QStringLiteral("renew"), QStringLiteral("--"), interfaceName},
                               linuxnet::kChangeTimeoutMs));
    }

    // nmcli has no "--": the interface name checked above is what keeps it
    // from being read as an option.
    if (!linuxnet::systemProgram(QStringLiteral("nmcli")).isEmpty()) {
        const ToolRun state =
            runTool(QStringLiteral("nmcli"),
                    {QStringLiteral("-t"), QStringLiteral("-g"), QStringLiteral("GENERAL.STATE"),
                     QStringLiteral("device"), QStringLiteral("show"), interfaceName},
                    linuxnet::kReadTimeoutMs);
        // When nmcli fails or reports the device as unmanaged, the dhclient path below gets its
        // turn.
        if (state.succeeded() && linuxnet::networkManagerManages(state.output)) {
            // The answer is returned even if the command failed, since a dhclient started beside
            // the manager would compete with it for the interface.
            return QStringLiteral("NetworkManager: ") +
                   runText(
                       runTool(QStringLiteral("nmcli"),
                               {QStringLiteral("device"), QStringLiteral("reapply"), interfaceName},
                               linuxnet::kChangeTimeoutMs));
        }
    }

    // dhclient has no "--" either.
    return renewOwnDhclient(interfaceName);
}

bool LinuxNetworkSetup::wifiNetworksAvailable(const QString& interfaceName) {
    if (!acceptInterfaceName(interfaceName, "Wi-Fi scan")) {
        return false;
    }
    // The dump returns results the kernel already holds, so it is tried first and spares the radio
    // a scan.
    const ToolRun dump = runTool(
        QStringLiteral("iw"),
        {QStringLiteral("dev"), interfaceName, QStringLiteral("scan"), QStringLiteral("dump")},
        linuxnet::kReadTimeoutMs);
    if (dump.succeeded() && linuxnet::countIwScanNetworks(dump.output) > 0) {
        return true;
    }
    // With nothing in the kernel's list, a real scan is made; it takes longer and gets the change
    // timeout.
    const ToolRun scan = runTool(QStringLiteral("iw"),
                                 {QStringLiteral("dev"), interfaceName, QStringLiteral("scan")},
                                 linuxnet::kChangeTimeoutMs);
    return scan.succeeded() && linuxnet::countIwScanNetworks(scan.output) > 0;
}

bool LinuxNetworkSetup::isWifiPowerOn() {
    for (const QString& name : LinuxSystemConfiguration::wirelessInterfaces()) {
        // One blocked radio is enough for the answer to be off, and a machine without wireless
        // interfaces counts as on.
        if (LinuxSystemConfiguration::isRadioBlocked(name)) {
            return false;
        }
    }
    return true;
}

QString LinuxNetworkSetup::turnWifiOn() {
    const QStringList wireless = LinuxSystemConfiguration::wirelessInterfaces();
    if (wireless.isEmpty()) {
        return QStringLiteral("no Wi-Fi interface");
    }
    QStringList said;
    // The block is lifted first because an interface cannot be brought up while rfkill holds its
    // radio. A failure is noted, and the remaining steps still run.
    said << unblockWifi();
    if (!linuxnet::systemProgram(QStringLiteral("nmcli")).isEmpty()) {
        said << runText(
            runTool(QStringLiteral("nmcli"),
                    {QStringLiteral("radio"), QStringLiteral("wifi"), QStringLiteral("on")},
                    linuxnet::kChangeTimeoutMs));
    }
    // Only the first wireless interface is raised, the same one that LinuxCoreWlan offers as the
    // default.
    said << runText(runTool(QStringLiteral("ip"),
                            {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"),
                             wireless.first(), QStringLiteral("up")},
                            linuxnet::kChangeTimeoutMs));
    // Steps that had nothing to say left empty entries; without them the result is empty when each
    // step stayed quiet.
    said.removeAll(QString());
    return said.join(QLatin1Char('\n'));
}

void LinuxNetworkSetup::loadTunDriver(const QString& moduleDir) {
    Q_UNUSED(moduleDir);
    if (QFileInfo::exists(QStringLiteral("/dev/net/tun"))) {
        return;
    }
    const ToolRun run =
        runTool(QStringLiteral("modprobe"), {QStringLiteral("tun")}, linuxnet::kChangeTimeoutMs);
    // The device node decides, not the exit status of modprobe, because the node is what a tunnel
    // needs to open.
    if (!QFileInfo::exists(QStringLiteral("/dev/net/tun"))) {
        qWarning().noquote() << "openvpn_manager: no /dev/net/tun after modprobe tun:"
                             << runText(run);
    }
}

} // namespace platform
