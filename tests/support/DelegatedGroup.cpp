/*
 * Creates a cgroup v2 group, and a v1 freezer group where that hierarchy is mounted, hands their
 * control files to a user, and builds command lines that start programs inside them. create() has
 * to succeed first, because command() and killAsUser() work from the paths it stores; an empty
 * path means that the group does not exist. killAsUser() empties the v2 group, and the destructor
 * removes what was made. The lookups of mounts, groups, limits and capabilities need no object and
 * read /proc. Acting as the user is left to setpriv in a child process, so the test itself stays
 * root.
 */
#include "DelegatedGroup.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Limits each polling loop on its own, so a destructor in which both loops run out polls for about
// 60 s.
constexpr int kWaitMs = 30000;

// An unreadable file gives the same empty array as an empty one, so callers cannot tell the two
// apart.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The last mount point of a hierarchy's root whose type is `type` and, where
// given, whose own options hold `option`.
QString mountOf(const QByteArray& type, const QByteArray& option) {
    QString found;
    for (const QByteArray& line : readAll("/proc/self/mountinfo").split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const int separator = fields.indexOf("-");
        // In "35 24 0:30 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw" field 3 is the root, 4 the
        // mount point and 6 the separator; type, source and the hierarchy's own options follow it.
        // Optional fields may stand before the separator, so the later ones are counted from it.
        if (separator < 6 || separator + 3 >= fields.size() || fields.value(3) != "/" ||
            fields.value(separator + 1) != type) {
            continue;
        }
        if (option.isEmpty() || fields.value(separator + 3).split(',').contains(option)) {
            found = QString::fromUtf8(fields.value(4));
        }
    }
    return found;
}

QString groupOf(qint64 pid, bool unified) {
    for (const QByteArray& line : readAll(QStringLiteral("/proc/%1/cgroup").arg(pid)).split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3) {
            continue;
        }
        // The v2 line has id 0 and no controllers, as in "0::/user.slice"; a v1 line lists its
        // controllers, as in "7:freezer:/a".
        if (unified ? fields[0] == "0" && fields[1].isEmpty()
                    : fields[1].split(',').contains("freezer")) {
            // Cuts by length instead of taking fields[2], so a colon in the path survives: for
            // "0::/a:b" it skips 1 + 0 + 2 characters and returns "/a:b".
            return QString::fromUtf8(line.mid(fields[0].size() + fields[1].size() + 2));
        }
    }
    return QString();
}

bool chownTo(const QString& path, uid_t user) {
    return ::chown(QFile::encodeName(path).constData(), user, user) == 0;
}

// A group whose cgroup.procs cannot be read, such as one already removed, counts as empty too.
bool isEmpty(const QString& group) {
    return readAll(group + "/cgroup.procs").trimmed().isEmpty();
}

} // namespace

DelegatedGroup::~DelegatedGroup() {
    if (!m_unified.isEmpty()) {
        // The processes go first, since the kernel refuses to remove a group that still holds any.
        killAsUser();
        writeRoot(m_unified + "/cgroup.freeze", "0");
        QDir().rmdir(m_unified);
    }
    if (!m_freezer.isEmpty()) {
        // A task in a frozen v1 group cannot act on a kill until it is thawed, so rmdir is retried
        // while the tasks leave.
        writeRoot(m_freezer + "/freezer.state", "THAWED");
        const QDeadlineTimer deadline(kWaitMs);
        while (!QDir().rmdir(m_freezer) && !deadline.hasExpired()) {
            QThread::msleep(50);
        }
    }
}

bool DelegatedGroup::writeRoot(const QString& path, const QByteArray& value) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(value) == value.size();
}

bool DelegatedGroup::create(uid_t user, QString* why) {
    m_user = user;
    const QString unified = unifiedMount();
    if (unified.isEmpty()) {
        *why = QStringLiteral("no cgroup v2 hierarchy is mounted");
        return false;
    }
    // mkdtemp writes the chosen name over the X's, so the buffer must be writable, and it is
    // decoded only afterwards.
    QByteArray name = QFile::encodeName(unified + "/calvenor-test-caller.XXXXXX");
    if (!::mkdtemp(name.data())) {
        *why = QStringLiteral("no group can be made in ") + unified;
        return false;
    }
    // Stored before the remaining checks, so that the destructor also removes the group when one
    // of them fails.
    m_unified = QFile::decodeName(name);
    if (!QFile::exists(m_unified + "/cgroup.kill")) {
        *why = QStringLiteral("its groups have no cgroup.kill");
        return false;
    }
    ::chmod(name.constData(), 0755);
    // The empty entry stands for the folder itself. mkdtemp makes it with mode 0700, which the
    // chmod above opens for others to read and enter.
    for (const char* file : {"", "/cgroup.procs", "/cgroup.threads", "/cgroup.subtree_control",
                             "/cgroup.freeze", "/cgroup.kill"}) {
        if (!chownTo(m_unified + file, user)) {
            *why = QStringLiteral("cannot give ") + m_unified + file + " to the user";
            return false;
        }
    }
    // The freezer group is optional: if it cannot be made, m_freezer stays empty and create()
    // still succeeds.
    const QString freezer = freezerMount();
    if (!freezer.isEmpty()) {
        QByteArray legacy = QFile::encodeName(freezer + "/calvenor-test-caller.XXXXXX");
        if (::mkdtemp(legacy.data())) {
            m_freezer = QFile::decodeName(legacy);
            for (const char* file : {"", "/tasks", "/cgroup.procs", "/freezer.state"}) {
                chownTo(m_freezer + file, user);
            }
        }
    }
    return true;
}

// In the script $1 and $2 are the group folders, $3 the limit and $4 the ulimit flags; "-" only
// fills $0. After "shift 4" just the caller's command is left, and exec keeps the process id that
// was written to cgroup.procs. An empty $2 skips the freezer, and a failing step ends the shell
// before the command runs.
QStringList DelegatedGroup::command(const QStringList& command, int openFiles) const {
    // As a login does: root puts the shell in the user's groups.
    return QStringList{"bash",
                       "-c",
                       "echo $$ >\"$1/cgroup.procs\" && "
                       "{ [ -z \"$2\" ] || echo $$ >\"$2/cgroup.procs\"; } && "
                       "ulimit \"$4\" -n \"$3\" && shift 4 && exec \"$@\"",
                       "-",
                       m_unified,
                       m_freezer,
                       QString::number(openFiles),
                       mayRaiseHardLimits() ? "-SH" : "-S"} +
           command;
}

bool DelegatedGroup::mayRaiseHardLimits() {
    for (const QByteArray& line : readAll("/proc/self/status").split('\n')) {
        if (line.startsWith("CapEff:")) {
            // The mask is hexadecimal: 0000000001000000 has only bit 24 set and gives true.
            const qulonglong effective = line.mid(7).trimmed().toULongLong(nullptr, 16);
            return (effective >> 24) & 1; // CAP_SYS_RESOURCE
        }
    }
    return false;
}

bool DelegatedGroup::killAsUser() const {
    if (m_unified.isEmpty()) {
        return false;
    }
    // The shell opens cgroup.kill after setpriv has dropped root's ids and supplementary groups,
    // so the kernel checks the user's own permission. The exit status is not used; the result
    // comes from whether the group empties.
    QProcess::execute("setpriv", {QStringLiteral("--reuid=%1").arg(m_user),
                                  QStringLiteral("--regid=%1").arg(m_user), "--clear-groups", "sh",
                                  "-c", "echo 1 >\"$1\"", "-", m_unified + "/cgroup.kill"});
    const QDeadlineTimer deadline(kWaitMs);
    while (!isEmpty(m_unified) && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    return isEmpty(m_unified);
}

// The probe's exit status is the answer, so a setpriv that cannot start also gives false. The
// append redirection leaves existing content alone, but would create a missing file if the user
// may do so.
bool DelegatedGroup::userCanWrite(uid_t user, const QString& path) {
    // Only the test's own writes: opening a file for writing with nothing
    // written changes no group; a group made in a folder is removed again.
    const QString script = QFileInfo(path).isDir()
                               ? QStringLiteral("mkdir \"$1/calvenor-test-probe\" 2>/dev/null && "
                                                "rmdir \"$1/calvenor-test-probe\"")
                               : QStringLiteral("exec 2>/dev/null 3>>\"$1\"");
    return QProcess::execute("setpriv", {QStringLiteral("--reuid=%1").arg(user),
                                         QStringLiteral("--regid=%1").arg(user), "--clear-groups",
                                         "sh", "-c", script, "-", path}) == 0;
}

QString DelegatedGroup::unifiedMount() {
    return mountOf("cgroup2", QByteArray());
}

QString DelegatedGroup::freezerMount() {
    return mountOf("cgroup", "freezer");
}

QString DelegatedGroup::unifiedGroupOf(qint64 pid) {
    return groupOf(pid, true);
}

QString DelegatedGroup::freezerGroupOf(qint64 pid) {
    return groupOf(pid, false);
}

// Takes the first line that begins with the name and collapses its column padding, giving for
// example "Max open files 1024 4096 files"; empty when the process is gone or no line matches.
QByteArray DelegatedGroup::limitOf(qint64 pid, const QByteArray& name) {
    for (const QByteArray& line : readAll(QStringLiteral("/proc/%1/limits").arg(pid)).split('\n')) {
        if (line.startsWith(name)) {
            return line.simplified();
        }
    }
    return QByteArray();
}
