/*
 * Changes the system's DNS for a tunnel and undoes it, with a backup file in the state folder as
 * the link between processes. apply() hands the first settings to applyFirst(), later ones to
 * update() and empty ones to restore(); m_backup, m_settings and m_applied hold what is in place.
 * The backup is stored before the system is touched, so that restoreLeftover() in another process
 * can undo the change if this one is killed. The static methods work from what they are given and
 * need no object that applied it.
 */
#include "SystemDns.h"

#include "CommandRunner.h"
#include "FileDescriptor.h"
#include "ResolverFile.h"
#include "Text.h"

#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kResolvedFolder = "/run/systemd/resolve";

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string simplified(const std::string& line) {
    std::string out;
    bool blank = false;
    for (const char c : line) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            blank = !out.empty();
        } else {
            if (blank)
                out += ' ';
            blank = false;
            out += c;
        }
    }
    return out;
}

// False alike for a missing, oversized or unparsable backup; restoreLeftover() asks exists() first
// to tell a missing one apart.
bool readBackup(const StateFolder& state, DnsBackup* backup) {
    std::string text;
    return state.readFile(SystemDns::kBackupName, SystemDns::kMaxBackupSize, &text) &&
           DnsBackup::parse(text, backup);
}

} // namespace

SystemDns::SystemDns(const Paths& paths, const StateFolder& state)
    : m_paths(paths)
    , m_state(state) {}

SystemDns::Facts SystemDns::observe(const Paths& paths) {
    Facts facts;
    std::string target;
    // The slash is part of the comparison (21 characters), so a link into /run/systemd/resolve-old
    // does not count.
    facts.resolvConfLinksToResolved = ResolverFile::readLink(paths.resolvConf, &target) &&
                                      target.compare(0, std::string(kResolvedFolder).size() + 1,
                                                     std::string(kResolvedFolder) + '/') == 0;
    // Read through a link: what the system's resolver reads.
    std::string content;
    FileDescriptor fd(
        ::open(paths.resolvConf.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        FileDescriptor::readAll(fd.get(), ResolverFile::kMaxSize, &content)) {
        for (const std::string& line : Text::split(content, '\n')) {
            if (simplified(line) == "nameserver 127.0.0.53")
                facts.resolvConfNamesStub = true;
        }
    }
    facts.resolvedRunning = exists(std::string(kResolvedFolder) + "/io.systemd.Resolve") ||
                            exists(std::string(kResolvedFolder) + "/resolv.conf");
    facts.haveResolvectl = ::access(paths.resolvectl.c_str(), X_OK) == 0;
    return facts;
}

SystemDns::Method SystemDns::chooseMethod(const Facts& facts) {
    // systemd-resolved only when the system's names really go through it;
    // otherwise its settings would change nothing.
    if (facts.resolvedRunning && facts.haveResolvectl &&
        (facts.resolvConfLinksToResolved || facts.resolvConfNamesStub))
        return Method::Resolved;
    // For example when resolved runs but resolv.conf is a plain file that names 10.0.0.1.
    return Method::File;
}

std::vector<std::vector<std::string>> SystemDns::resolvedCommands(const DnsSettings& settings) {
    // Operands after "--": nothing the server names is ever read as an option.
    std::vector<std::string> dns = {"dns", "--", settings.device};
    dns.insert(dns.end(), settings.servers.begin(), settings.servers.end());
    // "~." makes the link the route of every name, not only of its domains.
    std::vector<std::string> domain = {"domain", "--", settings.device, "~."};
    domain.insert(domain.end(), settings.searchDomains.begin(), settings.searchDomains.end());
    return {dns, domain, {"default-route", "--", settings.device, "yes"}};
}

// The list must not be empty: its first entry names the subcommand in the messages.
bool SystemDns::runResolvectl(const Paths& paths, const std::vector<std::string>& arguments,
                              std::string* error) {
    const CommandRunner::Result result =
        CommandRunner::run(paths.resolvectl, arguments, kCommandTimeoutMs);
    if (!result.finished) {
        *error = "resolvectl " + arguments.front() + " did not end";
        return false;
    }
    if (result.exitCode != 0) {
        *error = "resolvectl " + arguments.front() +
                 " failed: " + simplified(result.output.substr(0, 300));
        return false;
    }
    return true;
}

bool SystemDns::ownerRuns(const DnsBackup& backup) {
    // A record without the start time names its process by id alone.
    const ProcessIdentity owner =
        backup.owner.start ? backup.owner : ProcessIdentity::of(backup.owner.pid);
    return owner.isLiveOvpncli();
}

bool SystemDns::apply(const DnsSettings& settings, std::string* error) {
    // The same settings again cost no commands. After a failed update() m_settings still holds the
    // earlier ones, so repeating the call with the new ones tries again.
    if (m_applied && settings == m_settings)
        return true;
    if (settings.isEmpty())
        return restore(error);
    if (!m_state.isOpen()) {
        *error = "no state folder for the DNS backup";
        return false;
    }
    return m_applied ? update(settings, error) : applyFirst(settings, error);
}

bool SystemDns::runResolvedCommands(const DnsSettings& settings, std::string* error) {
    for (const std::vector<std::string>& arguments : resolvedCommands(settings)) {
        if (!runResolvectl(m_paths, arguments, error))
            return false;
    }
    return true;
}

// The members are set only at the very end: after a failure m_applied stays false, so restore()
// does nothing and the next apply() starts here again. A change that fails therefore removes its
// own backup.
bool SystemDns::applyFirst(const DnsSettings& settings, std::string* error) {
    DnsBackup existing;
    if (readBackup(m_state, &existing)) {
        const ProcessIdentity self = ProcessIdentity::self();
        // The same id and start as this process: a backup of its own is put back, not taken for
        // another run's.
        const bool ours = existing.owner.pid == self.pid && existing.owner.start == self.start;
        if (!ours && ownerRuns(existing)) {
            *error = "another ovpncli has changed the DNS settings";
            return false;
        }
        // Left by an ovpncli that is gone: put it back first, so the backup
        // below holds the system's own settings.
        std::string message;
        // Passing the backup's own owner as the dead one makes restoreLeftover() skip its look at
        // whether that process runs. Our own backup needs this, since its owner does run.
        restoreLeftover(m_paths, m_state, existing.owner, &message);
    }

    DnsBackup backup;
    backup.owner = ProcessIdentity::self();
    const Method method = m_paths.forceResolved ? Method::Resolved : chooseMethod(observe(m_paths));
    if (method == Method::Resolved) {
        // Checked before the backup is written, so a refusal leaves nothing to clean up.
        if (!DnsSettings::isDeviceName(settings.device)) {
            *error = "openvpn did not name its tun device";
            return false;
        }
        backup.method = DnsBackup::Method::Resolved;
        backup.device = settings.device;
        if (!m_state.writeFile(kBackupName, backup.serialize(), error))
            return false;
        // Some of the three commands may have worked before one failed, so the whole link is
        // reverted.
        if (!runResolvedCommands(settings, error)) {
            std::string ignored;
            runResolvectl(m_paths, {"revert", "--", backup.device}, &ignored);
            m_state.removeFile(kBackupName);
            return false;
        }
    } else {
        if (!ResolverFile::capture(m_paths.resolvConf, &backup, error))
            return false;
        backup.written = ResolverFile::render(settings, backup.previous);
        // Holds both the old content and the text about to be written; ResolverFile::restore()
        // needs the second to tell whether the file is still ours.
        if (!m_state.writeFile(kBackupName, backup.serialize(), error))
            return false;
        if (!ResolverFile::write(m_paths.resolvConf, backup.written, backup, error)) {
            m_state.removeFile(kBackupName);
            return false;
        }
    }
    m_backup = backup;
    m_settings = settings;
    m_applied = true;
    return true;
}

// The VPN pushed other settings on a reconnection: they replace its earlier
// ones at once, and the backup keeps the system's own.
bool SystemDns::update(const DnsSettings& settings, std::string* error) {
    DnsBackup backup = m_backup;
    if (backup.method == DnsBackup::Method::Resolved) {
        if (!DnsSettings::isDeviceName(settings.device)) {
            *error = "openvpn did not name its tun device";
            return false;
        }
        // After a reconnection the tun device may have another name. The old link is reverted,
        // whatever comes of it, and the stored backup names the new one before any command touches
        // that.
        if (settings.device != backup.device) {
            std::string ignored;
            runResolvectl(m_paths, {"revert", "--", backup.device}, &ignored);
            backup.device = settings.device;
            if (!m_state.writeFile(kBackupName, backup.serialize(), error))
                return false;
            m_backup = backup;
        }
        if (!runResolvedCommands(settings, error))
            return false;
    } else {
        // Rendered from the system's old content, not from the present file, so nothing of the
        // VPN's earlier settings is carried over.
        backup.written = ResolverFile::render(settings, backup.previous);
        DnsBackup current;
        // The first apply left a regular file here even where the backup holds a link, so write()
        // is told to rewrite it in place.
        current.kind = DnsBackup::Kind::RegularFile;
        if (!m_state.writeFile(kBackupName, backup.serialize(), error) ||
            !ResolverFile::write(m_paths.resolvConf, backup.written, current, error))
            return false;
        m_backup = backup;
    }
    m_settings = settings;
    return true;
}

bool SystemDns::restore(std::string* error) {
    if (!m_applied)
        return true;
    // Cleared first, so a second call finds nothing to do whatever undo() returns.
    m_applied = false;
    const bool ok = undo(m_paths, m_backup, error);
    m_state.removeFile(kBackupName);
    return ok;
}

bool SystemDns::undo(const Paths& paths, const DnsBackup& backup, std::string* error) {
    if (backup.method == DnsBackup::Method::Resolved) {
        // A link that is gone took its settings along.
        if (::if_nametoindex(backup.device.c_str()) == 0)
            return true;
        return runResolvectl(paths, {"revert", "--", backup.device}, error);
    }
    return ResolverFile::restore(paths.resolvConf, backup, error);
}

// False only while the backup's owner still runs. An unreadable backup is dropped, as nothing
// could be put back from it.
bool SystemDns::restoreLeftover(const Paths& paths, const StateFolder& state,
                                const ProcessIdentity& deadOwner, std::string* message) {
    if (!state.isOpen() || !state.exists(kBackupName))
        return true;
    DnsBackup backup;
    if (!readBackup(state, &backup)) {
        *message = "an unreadable DNS backup was dropped";
        state.removeFile(kBackupName);
        return true;
    }
    // With deadOwner 812 started at 5000, a backup of 812 with start 5000 or 0 counts as ended at
    // once. One of 812 with start 9000 belongs to another process that had the same id, and
    // ownerRuns() decides.
    const bool ownerEnded = backup.owner.pid == deadOwner.pid &&
                            (backup.owner.start == 0 || backup.owner.start == deadOwner.start);
    if (!ownerEnded && ownerRuns(backup))
        return false;
    const bool ok = undo(paths, backup, message);
    state.removeFile(kBackupName);
    // After a failed undo the result is still true, and message keeps the reason undo() gave.
    if (ok)
        *message = "DNS settings left by an earlier run were put back";
    return true;
}
