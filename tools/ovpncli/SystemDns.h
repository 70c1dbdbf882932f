#pragma once

#include "DnsBackup.h"
#include "DnsSettings.h"
#include "StateFolder.h"

#include <string>
#include <vector>

// Points the system's name resolution at the VPN's DNS servers while the
// tunnel is up, and puts the old settings back afterwards: through
// systemd-resolved for the tun link where it manages the system's DNS, else
// by replacing /etc/resolv.conf. Every change is first written to a backup in
// ovpncli's state folder, so what a killed ovpncli left behind is put back by
// its guard or by the next ovpncli. A backup belongs to a live ovpncli only
// while that very process (root, the same program, the same start) runs.
class SystemDns {
public:
    enum class Method { File, Resolved };

    struct Paths {
        std::string resolvConf = "/etc/resolv.conf";
        std::string resolvectl = "/usr/bin/resolvectl";
        // The test build's stand-in resolvectl: used whatever the system runs.
        bool forceResolved = false;
    };

    // What decides the method.
    struct Facts {
        bool resolvConfLinksToResolved = false; // a link into /run/systemd/resolve
        bool resolvConfNamesStub = false;       // "nameserver 127.0.0.53"
        bool resolvedRunning = false;
        bool haveResolvectl = false;
    };

    static constexpr int kCommandTimeoutMs = 5000;
    static constexpr const char* kBackupName = "dns-backup";
    static constexpr size_t kMaxBackupSize = 1024 * 1024;

    SystemDns(const Paths& paths, const StateFolder& state);

    static Facts observe(const Paths& paths);
    static Method chooseMethod(const Facts& facts);
    // The resolvectl argument lists that give the link the VPN's servers and
    // make it the route of every name.
    static std::vector<std::vector<std::string>> resolvedCommands(const DnsSettings& settings);

    // False (with the reason) when the settings are not in place; a change
    // to other settings replaces the VPN's earlier ones without going
    // through the old settings of the system.
    bool apply(const DnsSettings& settings, std::string* error);
    // Puts back what apply() changed; true when there was nothing to do.
    bool restore(std::string* error);
    bool applied() const { return m_applied; }

    // Puts back a change whose ovpncli is gone (deadOwner: one known to have
    // ended). A change of a running ovpncli stays. True when nothing is left.
    static bool restoreLeftover(const Paths& paths, const StateFolder& state,
                                const ProcessIdentity& deadOwner, std::string* message);
    // The ovpncli that made the change still runs.
    static bool ownerRuns(const DnsBackup& backup);

private:
    bool applyFirst(const DnsSettings& settings, std::string* error);
    bool update(const DnsSettings& settings, std::string* error);
    bool runResolvedCommands(const DnsSettings& settings, std::string* error);
    static bool undo(const Paths& paths, const DnsBackup& backup, std::string* error);
    static bool runResolvectl(const Paths& paths, const std::vector<std::string>& arguments,
                              std::string* error);

    Paths m_paths;
    const StateFolder& m_state;
    DnsBackup m_backup;
    DnsSettings m_settings;
    bool m_applied = false;
};
