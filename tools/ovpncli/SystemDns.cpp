#include "SystemDns.h"

#include "FileDescriptor.h"
#include "PrivateFolder.h"
#include "ResolverFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kResolvedFolder = "/run/systemd/resolve";

// Written under a temporary name and moved in place, readable by us only.
bool writeBackup(const QString& path, const QByteArray& data, QString* error) {
    const QByteArray temp = QFile::encodeName(path + QStringLiteral(".new"));
    ::unlink(temp.constData());
    const int fd =
        ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && FileDescriptor::writeAll(fd, data.toStdString());
    if (fd >= 0 && (::fsync(fd) != 0 || ::close(fd) != 0))
        ok = false;
    if (ok)
        ok = ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        *error = QStringLiteral("cannot save the DNS settings: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(temp.constData());
    }
    return ok;
}

bool readBackup(const QString& path, DnsBackup* backup) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return DnsBackup::parse(file.read(1024 * 1024), backup);
}

// A live ovpncli (not a zombie) with that process id.
bool isRunningOvpncli(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return comm.readAll().trimmed() == "ovpncli" && close > 0 && line.mid(close + 2, 1) != "Z";
}

} // namespace

SystemDns::SystemDns(const Paths& paths)
    : m_paths(paths) {}

QString SystemDns::backupPath(const QString& stateFolder) {
    return stateFolder + QStringLiteral("/dns-backup");
}

SystemDns::Facts SystemDns::observe(const Paths& paths) {
    Facts facts;
    const QFileInfo info(paths.resolvConf);
    facts.resolvConfLinksToResolved =
        info.isSymLink() && info.symLinkTarget().startsWith(QLatin1String(kResolvedFolder) + '/');
    QFile file(paths.resolvConf);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.read(ResolverFile::kMaxSize).split('\n')) {
            if (line.simplified() == "nameserver 127.0.0.53")
                facts.resolvConfNamesStub = true;
        }
    }
    facts.resolvedRunning =
        QFileInfo::exists(QLatin1String(kResolvedFolder) + QStringLiteral("/io.systemd.Resolve")) ||
        QFileInfo::exists(QLatin1String(kResolvedFolder) + QStringLiteral("/resolv.conf"));
    facts.haveResolvectl = QFileInfo(paths.resolvectl).isExecutable();
    return facts;
}

SystemDns::Method SystemDns::chooseMethod(const Facts& facts) {
    // systemd-resolved only when the system's names really go through it;
    // otherwise its settings would change nothing.
    if (facts.resolvedRunning && facts.haveResolvectl &&
        (facts.resolvConfLinksToResolved || facts.resolvConfNamesStub))
        return Method::Resolved;
    return Method::File;
}

QList<QStringList> SystemDns::resolvedCommands(const DnsSettings& settings) {
    const QString device = QString::fromLatin1(settings.device);
    QStringList dns = {QStringLiteral("dns"), device};
    for (const QByteArray& server : settings.servers)
        dns.append(QString::fromLatin1(server));
    // "~." makes the link the route of every name, not only of its domains.
    QStringList domain = {QStringLiteral("domain"), device, QStringLiteral("~.")};
    for (const QByteArray& search : settings.searchDomains)
        domain.append(QString::fromLatin1(search));
    return {dns, domain, {QStringLiteral("default-route"), device, QStringLiteral("yes")}};
}

bool SystemDns::runResolvectl(const Paths& paths, const QStringList& arguments, QString* error) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(paths.resolvectl, arguments);
    if (!process.waitForStarted(kCommandTimeoutMs) || !process.waitForFinished(kCommandTimeoutMs)) {
        process.kill();
        process.waitForFinished(kCommandTimeoutMs);
        *error = QStringLiteral("resolvectl %1 did not end").arg(arguments.value(0));
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("resolvectl %1 failed: %2")
                     .arg(arguments.value(0),
                          QString::fromUtf8(process.readAll().left(300)).simplified());
        return false;
    }
    return true;
}

bool SystemDns::apply(const DnsSettings& settings, QString* error) {
    if (m_applied && settings == m_settings)
        return true;
    if (m_applied && !restore(error))
        return false;
    if (settings.isEmpty())
        return true;
    if (m_paths.stateFolder.isEmpty() ||
        !PrivateFolder::createStateFolder(m_paths.stateFolder, error)) {
        *error = QStringLiteral("no state folder for the DNS backup");
        return false;
    }
    const QString backupFile = backupPath(m_paths.stateFolder);
    DnsBackup existing;
    if (readBackup(backupFile, &existing)) {
        if (existing.owner != ::getpid() && isRunningOvpncli(existing.owner)) {
            *error = QStringLiteral("another ovpncli has changed the DNS settings");
            return false;
        }
        // Left by an ovpncli that is gone (or by this one): put it back first,
        // so the backup below holds the system's own settings.
        QString message;
        restoreLeftover(m_paths, ::getpid(), &message);
    }

    DnsBackup backup;
    backup.owner = ::getpid();
    const Method method = m_paths.forceResolved ? Method::Resolved : chooseMethod(observe(m_paths));
    if (method == Method::Resolved) {
        if (!DnsSettings::isDeviceName(settings.device)) {
            *error = QStringLiteral("openvpn did not name its tun device");
            return false;
        }
        backup.method = DnsBackup::Method::Resolved;
        backup.device = settings.device;
        if (!writeBackup(backupFile, backup.serialize(), error))
            return false;
        for (const QStringList& arguments : resolvedCommands(settings)) {
            if (!runResolvectl(m_paths, arguments, error)) {
                QString ignored;
                runResolvectl(m_paths,
                              {QStringLiteral("revert"), QString::fromLatin1(backup.device)},
                              &ignored);
                QFile::remove(backupFile);
                return false;
            }
        }
    } else {
        if (!ResolverFile::capture(m_paths.resolvConf, &backup, error))
            return false;
        backup.written = ResolverFile::render(settings, backup.previous);
        if (!writeBackup(backupFile, backup.serialize(), error))
            return false;
        if (!ResolverFile::write(m_paths.resolvConf, backup.written, backup, error)) {
            QFile::remove(backupFile);
            return false;
        }
    }
    m_backup = backup;
    m_settings = settings;
    m_applied = true;
    return true;
}

bool SystemDns::restore(QString* error) {
    if (!m_applied)
        return true;
    m_applied = false;
    const bool ok = undo(m_paths, m_backup, error);
    QFile::remove(backupPath(m_paths.stateFolder));
    return ok;
}

bool SystemDns::undo(const Paths& paths, const DnsBackup& backup, QString* error) {
    if (backup.method == DnsBackup::Method::Resolved) {
        // A link that is gone took its settings along.
        if (::if_nametoindex(backup.device.constData()) == 0)
            return true;
        return runResolvectl(paths, {QStringLiteral("revert"), QString::fromLatin1(backup.device)},
                             error);
    }
    return ResolverFile::restore(paths.resolvConf, backup, error);
}

bool SystemDns::restoreLeftover(const Paths& paths, qint64 deadOwner, QString* message) {
    if (paths.stateFolder.isEmpty())
        return true;
    const QString backupFile = backupPath(paths.stateFolder);
    if (!QFileInfo::exists(backupFile))
        return true;
    DnsBackup backup;
    if (!readBackup(backupFile, &backup)) {
        *message = QStringLiteral("an unreadable DNS backup was dropped");
        QFile::remove(backupFile);
        return true;
    }
    if (backup.owner != deadOwner && isRunningOvpncli(backup.owner))
        return false;
    const bool ok = undo(paths, backup, message);
    QFile::remove(backupFile);
    if (ok)
        *message = QStringLiteral("DNS settings left by an earlier run were put back");
    return true;
}
