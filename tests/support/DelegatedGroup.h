#pragma once

// A control group delegated to a normal user, as systemd delegates
// user@UID.service on a desktop: a cgroup v2 group directly below the root of
// the unified hierarchy whose folder and cgroup.procs, cgroup.threads,
// cgroup.subtree_control, cgroup.freeze and cgroup.kill are the user's, and,
// where the v1 freezer hierarchy is mounted, a freezer group of theirs. A
// process the test starts through command() runs in both, with a lowered
// open-files limit, as the user's login shell would. The groups are emptied
// and removed when it goes.
#include <QString>
#include <QStringList>

#include <sys/types.h>

class DelegatedGroup {
public:
    DelegatedGroup() = default;
    ~DelegatedGroup();
    DelegatedGroup(const DelegatedGroup&) = delete;
    DelegatedGroup& operator=(const DelegatedGroup&) = delete;

    // Makes the groups for the user; false with the reason (the test skips)
    // where the machine offers no cgroup v2 hierarchy with cgroup.kill.
    bool create(uid_t user, QString* why);

    // A program and arguments that run `command` (a program and its
    // arguments) as root in these groups, with an open-files limit of
    // `openFiles`, as sudo would start it for the user: the hard limit too
    // where root may raise a hard limit again (CAP_SYS_RESOURCE), else the
    // soft one only.
    QStringList command(const QStringList& command, int openFiles) const;
    // Whether this process (root) may raise hard limits.
    static bool mayRaiseHardLimits();

    // The user writes 1 to the group's cgroup.kill, as a logout does; true
    // once the group is empty.
    bool killAsUser() const;

    // Whether the user may write the file (a path), tried as the user; of a
    // folder, whether the user may make a group in it.
    static bool userCanWrite(uid_t user, const QString& path);
    // The cgroup v2 hierarchy's mount point; empty when none.
    static QString unifiedMount();
    // The v1 freezer hierarchy's mount point; empty when none.
    static QString freezerMount();
    // A process's group in the unified hierarchy ("/..."), and in the v1
    // freezer one.
    static QString unifiedGroupOf(qint64 pid);
    static QString freezerGroupOf(qint64 pid);
    // A limit's line of /proc/PID/limits, e.g. "Max open files".
    static QByteArray limitOf(qint64 pid, const QByteArray& name);

    QString path() const { return m_unified; }

private:
    static bool writeRoot(const QString& path, const QByteArray& value);

    uid_t m_user = 0;
    QString m_unified; // the group's folder
    QString m_freezer;
};
