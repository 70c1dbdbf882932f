#pragma once

#include "DnsBackup.h"
#include "DnsSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

// Points the system's name resolution at the VPN's DNS servers while the
// tunnel is up, and puts the old settings back afterwards: through
// systemd-resolved for the tun link where it manages the system's DNS, else
// by replacing /etc/resolv.conf. Every change is first written to a backup in
// ovpncli's state folder, so what a killed ovpncli left behind is put back by
// its guard or by the next ovpncli.
class SystemDns {
public:
    enum class Method { File, Resolved };

    struct Paths {
        QString resolvConf = QStringLiteral("/etc/resolv.conf");
        QString stateFolder;
        QString resolvectl = QStringLiteral("/usr/bin/resolvectl");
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

    explicit SystemDns(const Paths& paths);

    static Facts observe(const Paths& paths);
    static Method chooseMethod(const Facts& facts);
    // The resolvectl argument lists that give the link the VPN's servers and
    // make it the route of every name.
    static QList<QStringList> resolvedCommands(const DnsSettings& settings);
    static QString backupPath(const QString& stateFolder);

    // False (with the reason) when nothing was changed.
    bool apply(const DnsSettings& settings, QString* error);
    // Puts back what apply() changed; true when there was nothing to do.
    bool restore(QString* error);
    bool applied() const { return m_applied; }

    // Puts back a change whose ovpncli is gone (deadOwner: one known to have
    // ended). A change of a running ovpncli stays. True when nothing is left.
    static bool restoreLeftover(const Paths& paths, qint64 deadOwner, QString* message);

private:
    static bool undo(const Paths& paths, const DnsBackup& backup, QString* error);
    static bool runResolvectl(const Paths& paths, const QStringList& arguments, QString* error);

    Paths m_paths;
    DnsBackup m_backup;
    DnsSettings m_settings;
    bool m_applied = false;
};
