// The decisions of rootbase on what the kernel prints: the lines of a mount
// table, which mount of a view reaches a process's group in each hierarchy
// (/proc/self/mountinfo, /proc/self/cgroup), the group's path below it, who
// may write a group's folder and files, that a mount table is read whole
// however long it is, and which of the caller's files could hold a root
// program (/proc/self/fdinfo, the file system's type).
#include "CallerDescriptors.h"
#include "ControlGroupRules.h"
#include "LineReader.h"
#include "OwnedFd.h"

#include <QtTest>

#include <sys/mman.h>
#include <unistd.h>

using rootbase::ControlGroupRules;

namespace {

using Entries = std::vector<ControlGroupRules::Entry>;

// A group's folder and its control files as the kernel makes them for root.
Entries rootGroup(const std::string& path) {
    // The root keeps its single slash, so its files become "/cgroup.procs" and not
    // "//cgroup.procs", while "/g" gives "/g/cgroup.procs".
    const std::string prefix = path == "/" ? path : path + "/";
    // The folder itself comes first, marked by an empty file name; rows further down pick entries
    // by position and count on that.
    Entries entries{{path, "", 0, 040755}};
    for (const char* file : {"cgroup.freeze", "cgroup.kill", "cgroup.procs",
                             "cgroup.subtree_control", "cgroup.threads", "memory.max"}) {
        // cgroup.kill can only be written, so it has 0200 where the others have 0644; in both, the
        // owner's is the sole write bit.
        entries.push_back(
            {prefix + file, file, 0, std::string(file) == "cgroup.kill" ? 0100200u : 0100644u});
    }
    return entries;
}

// The same group delegated to a user (a group made by the user's own manager
// below the delegated one: all of it the user's).
Entries delegatedGroup(const std::string& path, uid_t user) {
    // The modes stay as root's group has them, so the owner's write bit alone now makes the folder
    // and files the user's to write.
    Entries entries = rootGroup(path);
    for (ControlGroupRules::Entry& entry : entries) {
        entry.owner = user;
    }
    return entries;
}

// A v1 group as the kernel makes it: its files by name, root's.
Entries legacyGroup(const std::string& path, const QStringList& files) {
    // After the folder the files keep the order of the given list, which lets a row pick one by
    // counting from the end.
    const std::string prefix = path == "/" ? path : path + "/";
    Entries entries{{path, "", 0, 040755}};
    for (const QString& file : files) {
        entries.push_back({prefix + file.toStdString(), file.toStdString(), 0, 0100644});
    }
    return entries;
}

// Takes the first list by value and so leaves both operands as they were; root can be used again
// in the next row.
Entries operator+(Entries first, const Entries& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Where each hierarchy's group is reached in a view: "POINT PATH" for the
// unified hierarchy and the freezer one; empty when no mount reaches it.
QStringList reached(const QByteArray& mountinfo, const QByteArray& groups) {
    // Only usable control group mounts go in here, so an index from reachingMount counts in this
    // shortened list, not in the lines of the table.
    std::vector<ControlGroupRules::Mount> mounts;
    for (const QByteArray& line : mountinfo.split('\n')) {
        ControlGroupRules::Mount mount;
        if (ControlGroupRules::parseMount(line.toStdString(), mount) &&
            ControlGroupRules::isControlGroupMount(mount)) {
            mounts.push_back(mount);
        }
    }
    std::vector<ControlGroupRules::Membership> memberships;
    if (!ControlGroupRules::parseMemberships(groups.toStdString(), memberships)) {
        // A list of one item can never equal the two items a row expects, so refused memberships
        // fail the row instead of looking like no mount found.
        return {"unusable"};
    }
    QString unified;
    QString freezer;
    for (const ControlGroupRules::Membership& membership : memberships) {
        const int found = ControlGroupRules::reachingMount(mounts, membership);
        // A negative index means that no mount reaches the group; it has to be tested before the
        // cast to size_t.
        const QString text =
            found < 0 ? QString()
                      : QString::fromStdString(
                            mounts[size_t(found)].point + " " +
                            ControlGroupRules::below(mounts[size_t(found)].root, membership.path));
        // Every membership is looked up, but only two kinds are kept: a cpu line leaves the result
        // as it is. The row with "cpuset,freezer" needs holds to find a name among several.
        if (membership.unified()) {
            unified = text;
        } else if (membership.holds("freezer")) {
            freezer = text;
        }
    }
    return {unified, freezer};
}

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// Qt Test keeps column values in Qt's meta-type system, so the list has to be declared before
// addColumn and QFETCH use it, and outside any namespace.
Q_DECLARE_METATYPE(Entries)

class TestControlGroupRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls a slot ending in _data first and then runs its namesake for each row added
    // there, so the two names of a pair must agree up to that ending.
    void mountLines_data();
    void mountLines();
    void reachingMounts_data();
    void reachingMounts();
    void memberships_data();
    void memberships();
    void below_data();
    void below();
    void writers_data();
    void writers();
    void mountTableReadWhole_data();
    void mountTableReadWhole();
    void callerFileSystems_data();
    void callerFileSystems();
    void fdinfoMounts_data();
    void fdinfoMounts();
};

void TestControlGroupRules::mountLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("parsed"); // "ID MAJ:MIN ROOT POINT TYPE"; empty: none

    QTest::newRow("a cgroup2 mount")
        << QByteArray("26 23 0:23 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw")
        << "26 0:23 / /sys/fs/cgroup cgroup2";
    QTest::newRow("a user's FUSE mount")
        << QByteArray("91 71 0:43 / /home/u/m rw,nosuid,nodev,relatime - fuse.sshfs host:/ "
                      "rw,user_id=1000,group_id=1000")
        << "91 0:43 / /home/u/m fuse.sshfs";
    QTest::newRow("a disk") << QByteArray("29 1 254:1 / / rw,relatime - ext4 /dev/vda1 rw")
                            << "29 254:1 / / ext4";
    // With nothing between the options and the lone dash, the dash is the seventh field; with
    // shared:9, as in the first row, it is the eighth. It has to be searched for, not counted to.
    QTest::newRow("no optional fields, a bind mount's root")
        << QByteArray("40 29 254:1 /srv/a /mnt/b rw - ext4 /dev/vda1 rw")
        << "40 254:1 /srv/a /mnt/b ext4";
    // From here on each line is to be refused for one bad field, the rest of it being well formed.
    QTest::newRow("a device without a colon")
        << QByteArray("26 23 023 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw") << "";
    QTest::newRow("a device with a letter")
        << QByteArray("26 23 0:2x / /sys/fs/cgroup rw - cgroup2 cgroup2 rw") << "";
    QTest::newRow("a negative id") << QByteArray("-2 23 0:23 / /x rw - tmpfs tmpfs rw") << "";
    QTest::newRow("an id that is no number")
        << QByteArray("2a 23 0:23 / /x rw - tmpfs tmpfs rw") << "";
}

void TestControlGroupRules::mountLines() {
    QFETCH(QByteArray, line);
    QFETCH(QString, parsed);
    ControlGroupRules::Mount mount;
    const bool usable = ControlGroupRules::parseMount(line.toStdString(), mount);
    // A refused line becomes an empty text, equal to the empty column, so whatever the parser left
    // in mount is not looked at. The three texts go into a single arg call so that a percent sign
    // in a path is not taken for a placeholder.
    QCOMPARE(usable ? QStringLiteral("%1 %2:%3 %4 %5 %6")
                          .arg(mount.id)
                          .arg(mount.major)
                          .arg(mount.minor)
                          .arg(fromStd(mount.root), fromStd(mount.point), fromStd(mount.type))
                    : QString(),
             parsed);
}

void TestControlGroupRules::reachingMounts_data() {
    QTest::addColumn<QByteArray>("mountinfo");
    QTest::addColumn<QByteArray>("groups");
    QTest::addColumn<QString>("unified"); // "POINT PATH"; empty: none
    QTest::addColumn<QString>("freezer");

    // Both versions side by side: the tmpfs only carries the mount points, and the freezer and
    // unified hierarchies are mounts of their own, with devices 0:34 and 0:38.
    const QByteArray hybrid =
        "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
        "37 31 0:34 / /sys/fs/cgroup/freezer rw,relatime - cgroup cgroup "
        "rw,freezer\n"
        "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    const QByteArray unified =
        "23 29 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs "
        "sysfs rw\n"
        "26 23 0:23 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 "
        "- cgroup2 cgroup2 rw,nsdelegate,memory_recursiveprot\n";
    // Puts each group at the root of its hierarchy, so that the rows using it turn on the mount
    // table alone.
    const QByteArray atRoots = "6:freezer:/\n1:cpu:/\n0::/\n";
    QTest::newRow("hybrid") << hybrid << QByteArray("6:freezer:/users/u\n1:cpu:/\n0::/a/b\n")
                            << "/sys/fs/cgroup/unified /a/b"
                            << "/sys/fs/cgroup/freezer /users/u";
    QTest::newRow("unified, as on Debian 12")
        << unified << QByteArray("0::/user.slice/user-1000.slice/session-2.scope\n")
        << "/sys/fs/cgroup /user.slice/user-1000.slice/session-2.scope"
        << "";
    // The groups have a "0::" line although no cgroup2 is mounted; such a membership must come out
    // empty and not spoil the freezer's.
    QTest::newRow("v1 only")
        << QByteArray("37 31 0:34 / /sys/fs/cgroup/freezer rw - cgroup cgroup rw,freezer\n")
        << atRoots << ""
        << "/sys/fs/cgroup/freezer /";
    QTest::newRow("the freezer beside another controller")
        << QByteArray("37 31 0:34 / /cg/both rw - cgroup cgroup rw,cpuset,freezer")
        << QByteArray("3:cpuset,freezer:/x\n0::/\n") << ""
        << "/cg/both /x";
    // Here the word freezer stands in the sixth field, before the dash. The controllers are in the
    // last field, "rw,cpu", so this mount is not the freezer's.
    QTest::newRow("freezer only among the mount's options, not its file system's")
        << QByteArray("37 31 0:34 / /cg/cpu rw,freezer - cgroup cgroup rw,cpu\n") << atRoots << ""
        << "";
    QTest::newRow("a named v1 hierarchy is no freezer")
        << QByteArray("40 31 0:37 / /sys/fs/cgroup/systemd rw - cgroup cgroup "
                      "rw,xattr,name=systemd\n")
        << QByteArray("9:name=systemd:/\n0::/\n") << ""
        << "";
    // The mount's root is cut off the group's path: "/user.slice/s.scope" less "/user.slice"
    // leaves "/s.scope", to be found under /srv/cg.
    QTest::newRow("a subtree mounted: it reaches the groups below it")
        << QByteArray("50 29 0:23 /user.slice /srv/cg rw - cgroup2 cgroup2 rw\n"
                      "51 29 0:34 /user /srv/fr rw - cgroup cgroup rw,freezer\n")
        << QByteArray("6:freezer:/user/u\n0::/user.slice/s.scope\n") << "/srv/cg /s.scope"
        << "/srv/fr /u";
    // "/user.slicex" begins with the same letters as "/user.slice" but is another group, so the
    // comparison has to end at a slash.
    QTest::newRow("a subtree that holds another group reaches nothing")
        << QByteArray("50 29 0:23 /user.slice /srv/cg rw - cgroup2 cgroup2 rw\n")
        << QByteArray("0::/user.slicex/s.scope\n") << ""
        << "";
    // Both mounts reach the group, one as "/s.scope" and one by its full path. The one that shows
    // the whole hierarchy is expected; through the other, the groups above /user.slice could not
    // be seen.
    QTest::newRow("the root mount before a subtree mount")
        << QByteArray("50 29 0:23 /user.slice /srv/cg rw - cgroup2 cgroup2 rw\n" + unified)
        << QByteArray("0::/user.slice/s.scope\n") << "/sys/fs/cgroup /user.slice/s.scope"
        << "";
    // The kernel prints a blank in a path as \040 and a backslash as \134, since blanks separate
    // the fields. The doubled backslashes put these escapes into the text undecoded, and the
    // parser has to turn them back.
    QTest::newRow("a blank and a backslash in the mount point")
        << QByteArray("50 29 0:23 / /srv/cgroup\\040two\\134x rw - cgroup2 cgroup2 rw\n") << atRoots
        << "/srv/cgroup two\\x /"
        << "";
    // Both lines show device 0:23 from its root, so either would reach the group. The shared text
    // ends in a newline, which keeps the added line apart.
    QTest::newRow("mounted twice: the later one, not hidden")
        << QByteArray(unified + "60 29 0:23 / /srv/cg rw shared:9 master:2 - cgroup2 cgroup2 rw\n")
        << atRoots << "/srv/cg /"
        << "";
    // The type decides, and it has to match as a whole: cgroup2 stands here only as the source and
    // behind "fuse.", where a FUSE file system can put a name of its own.
    QTest::newRow("a FUSE mount that names itself cgroup2")
        << QByteArray("70 29 0:50 / /home/u/m rw - fuse.cgroup2 cgroup2 rw,user_id=1000\n")
        << atRoots << ""
        << "";
    // Source and options are missing after the type, so the line counts as no mount although its
    // point and type could be read.
    QTest::newRow("a line cut short")
        << QByteArray("26 23 0:23 / /sys/fs/cgroup rw shared:9 - cgroup2\n") << atRoots << ""
        << "";
    QTest::newRow("no separator")
        << QByteArray("26 23 0:23 / /sys/fs/cgroup rw shared:9 cgroup2 cgroup2 rw\n") << atRoots
        << ""
        << "";
    QTest::newRow("a relative mount point")
        << QByteArray("26 23 0:23 / cgroup rw - cgroup2 cgroup2 rw\n") << atRoots << ""
        << "";
    // An empty table is no error: the memberships still parse, and both come out without a mount.
    QTest::newRow("nothing mounted") << QByteArray() << atRoots << ""
                                     << "";
}

void TestControlGroupRules::reachingMounts() {
    QFETCH(QByteArray, mountinfo);
    QFETCH(QByteArray, groups);
    QFETCH(QString, unified);
    QFETCH(QString, freezer);
    QCOMPARE(reached(mountinfo, groups), (QStringList{unified, freezer}));
}

void TestControlGroupRules::memberships_data() {
    QTest::addColumn<QByteArray>("groups");
    QTest::addColumn<QStringList>("parsed"); // "ID CONTROLLERS PATH"; empty: unusable

    QTest::newRow("hybrid, at the roots")
        << QByteArray("9:name=systemd:/\n6:freezer:/\n4:memory:/api/60e6\n0::/\n")
        << QStringList{"9 name=systemd /", "6 freezer /", "4 memory /api/60e6", "0  /"};
    QTest::newRow("a desktop application")
        << QByteArray("0::/user.slice/user-1000.slice/user@1000.service/app.slice/a.scope\n")
        << QStringList{"0  /user.slice/user-1000.slice/user@1000.service/app.slice/a.scope"};
    // The second line has no newline at its end and still counts.
    QTest::newRow("co-mounted controllers")
        << QByteArray("3:cpu,cpuacct:/x\n0::/") << QStringList{"3 cpu,cpuacct /x", "0  /"};
    // Only the first two colons separate fields; a further one belongs to the path.
    QTest::newRow("a colon in a name") << QByteArray("0::/a:b\n") << QStringList{"0  /a:b"};
    // This row and the four after it each spoil the path in one way, and that refuses the whole
    // text. Only the root, "/", may end in a slash.
    QTest::newRow("a parent component") << QByteArray("0::/a/../b\n") << QStringList();
    QTest::newRow("relative") << QByteArray("0::a\n") << QStringList();
    QTest::newRow("an empty component") << QByteArray("0::/a//b\n") << QStringList();
    QTest::newRow("a slash at the end") << QByteArray("0::/a/\n") << QStringList();
    QTest::newRow("a control character") << QByteArray("0::/a\tb\n") << QStringList();
    // An empty controller field belongs to the unified line, "0::"; with id 5 the same gap is
    // refused.
    QTest::newRow("a v1 line without controllers") << QByteArray("5::/x\n") << QStringList();
    QTest::newRow("no colons") << QByteArray("0/x\n") << QStringList();
    QTest::newRow("empty") << QByteArray() << QStringList();
}

void TestControlGroupRules::memberships() {
    QFETCH(QByteArray, groups);
    QFETCH(QStringList, parsed);
    std::vector<ControlGroupRules::Membership> memberships;
    const bool usable = ControlGroupRules::parseMemberships(groups.toStdString(), memberships);
    QStringList seen;
    for (const ControlGroupRules::Membership& membership : memberships) {
        QStringList controllers;
        for (const std::string& controller : membership.controllers) {
            controllers << fromStd(controller);
        }
        // The unified line has no controllers to join, which is why its expected text has two
        // blanks after the 0.
        seen << fromStd(membership.id) + " " + controllers.join(',') + " " +
                    fromStd(membership.path);
    }
    QCOMPARE(usable ? seen : QStringList(), parsed);
    // An empty column stands for two cases, and this tells them apart: empty input has to be
    // usable with no memberships, while text that expects nothing has to be refused.
    QCOMPARE(usable, !parsed.isEmpty() || groups.isEmpty());
}

void TestControlGroupRules::below_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("below"); // empty: not below that root
    QTest::addColumn<QStringList>("components");

    QTest::newRow("the hierarchy's root") << "/"
                                          << "/a/b"
                                          << "/a/b" << QStringList{"a", "b"};
    QTest::newRow("a mounted subtree") << "/a"
                                       << "/a/b"
                                       << "/b" << QStringList{"b"};
    // The mounted group itself gives "/", since an empty text already means that the path is not
    // below the root.
    QTest::newRow("the mounted group itself") << "/a"
                                              << "/a"
                                              << "/" << QStringList();
    QTest::newRow("a sibling whose name begins alike") << "/a"
                                                       << "/ab"
                                                       << "" << QStringList();
    QTest::newRow("above the mounted group") << "/a/b"
                                             << "/a"
                                             << "" << QStringList();
}

void TestControlGroupRules::below() {
    QFETCH(QString, root);
    QFETCH(QString, path);
    QFETCH(QString, below);
    QFETCH(QStringList, components);
    const std::string seen = ControlGroupRules::below(root.toStdString(), path.toStdString());
    QCOMPARE(fromStd(seen), below);
    QStringList names;
    // Works on what below returned, so both "/" and the empty text have to split into no names.
    for (const std::string& name : ControlGroupRules::components(seen)) {
        names << fromStd(name);
    }
    QCOMPARE(names, components);
}

void TestControlGroupRules::writers_data() {
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("writable"); // empty: only root writes any

    // Four entries, the folder at 0 and its files at 1 to 3, so whatever is added behind them
    // starts at 4. Rows below rely on these positions.
    const Entries root = {{"/", "", 0, 040555},
                          {"/cgroup.procs", "cgroup.procs", 0, 0100644},
                          {"/cgroup.subtree_control", "cgroup.subtree_control", 0, 0100644},
                          {"/cgroup.threads", "cgroup.threads", 0, 0100644}};
    QTest::newRow("an own group below the root")
        << (root + rootGroup("/calvenor-update-812")) << "";
    QTest::newRow("a system service, root's all the way")
        << (root + rootGroup("/system.slice") + rootGroup("/system.slice/cron.service")) << "";
    // Two groups are the user's here; the upper one, which also comes first in the list, is the
    // answer expected.
    QTest::newRow("the caller's delegated subtree")
        << (root + rootGroup("/user.slice") + rootGroup("/user.slice/user-1000.slice") +
            delegatedGroup("/user.slice/user-1000.slice/user@1000.service", 1000) +
            delegatedGroup("/user.slice/user-1000.slice/user@1000.service/app.slice", 1000))
        << "/user.slice/user-1000.slice/user@1000.service";
    // Everything in "/delegated/root" is root's, yet the group above it is not, so the whole way
    // down to a group counts.
    QTest::newRow("a root group below a delegated one")
        << (root + delegatedGroup("/delegated", 1000) + rootGroup("/delegated/root"))
        << "/delegated";

    // Changes one file of /g and spares the root's file of the same name: for cgroup.procs the
    // list holds "/cgroup.procs" and "/g/cgroup.procs", and the test on the name skips the former.
    const auto given = [&root](const char* file, uid_t owner, mode_t mode) {
        Entries entries = root + rootGroup("/g");
        for (ControlGroupRules::Entry& entry : entries) {
            if (entry.file == file && entry.name != "/" + std::string(file)) {
                entry.owner = owner;
                entry.mode = mode;
            }
        }
        return entries;
    };
    QTest::newRow("cgroup.freeze given to a user")
        << given("cgroup.freeze", 1000, 0100644) << "/g/cgroup.freeze";
    QTest::newRow("cgroup.kill given to a user")
        << given("cgroup.kill", 1000, 0100200) << "/g/cgroup.kill";
    // Root still owns the file; the group's write bit, 020 in 0664, is enough.
    QTest::newRow("cgroup.procs writable by its group")
        << given("cgroup.procs", 0, 0100664) << "/g/cgroup.procs";
    // 0646 lets all others write but not the group, so this bit has to be tested apart from the
    // group's.
    QTest::newRow("cgroup.subtree_control writable by all")
        << given("cgroup.subtree_control", 0, 0100646) << "/g/cgroup.subtree_control";
    QTest::newRow("memory.max given to a user: starves it")
        << given("memory.max", 1000, 0100644) << "/g/memory.max";
    Entries folderWritable = root + rootGroup("/g");
    // Entry 4 is the folder /g, right behind the root's four. Its files stay root's, so the
    // folder's mode alone has to be noticed.
    folderWritable[4].mode = 040775;
    QTest::newRow("a folder writable by its group") << folderWritable << "/g";
    Entries rootGiven = root;
    rootGiven[1].owner = 1000;
    QTest::newRow("the root's cgroup.procs given to a user")
        << (rootGiven + rootGroup("/g")) << "/cgroup.procs";

    // The order matters: cgroup.event_control is last, freezer.state second and tasks third from
    // the end, and the rows below pick them by that.
    const QStringList freezer{"cgroup.procs", "tasks", "freezer.state", "cgroup.event_control"};
    Entries frozen = legacyGroup("/", {"cgroup.procs", "tasks"}) + legacyGroup("/u", freezer);
    frozen.back().mode = 0100222; // cgroup.event_control as older kernels make it
    QTest::newRow("v1: cgroup.event_control writable by all is harmless") << frozen << "";
    // A copy of frozen still holds cgroup.event_control with mode 0222, so the answer has to name
    // the file changed here and not that one.
    Entries stateGiven = frozen;
    stateGiven[stateGiven.size() - 2].owner = 1000;
    QTest::newRow("v1: freezer.state given to a user") << stateGiven << "/u/freezer.state";
    Entries tasksGiven = frozen;
    tasksGiven[tasksGiven.size() - 3].mode = 0100666;
    QTest::newRow("v1: tasks writable by all") << tasksGiven << "/u/tasks";
    Entries limited = legacyGroup("/", {"cgroup.procs"}) +
                      legacyGroup("/u", {"cgroup.procs", "pids.max", "memory.limit_in_bytes"});
    limited.back().owner = 1000;
    QTest::newRow("v1: memory.limit_in_bytes given to a user")
        << limited << "/u/memory.limit_in_bytes";
    // Root gets the last file back before pids.max is given away, so only one file differs in each
    // row. The row above holds its own copy and does not change.
    limited.back().owner = 0;
    limited[limited.size() - 2].owner = 1000;
    QTest::newRow("v1: pids.max given to a user") << limited << "/u/pids.max";
    QTest::newRow("nothing") << Entries() << "";
}

void TestControlGroupRules::writers() {
    QFETCH(Entries, entries);
    QFETCH(QString, writable);
    QCOMPARE(fromStd(ControlGroupRules::writableByOthers(entries)), writable);
}

void TestControlGroupRules::mountTableReadWhole_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<bool>("lastLineEnded");

    QTest::newRow("a few lines") << 3 << 80 << true;
    QTest::newRow("the last line without its end") << 3 << 80 << false;
    // 30000 lines of 200 bytes make 6,000,000 bytes, past the 4,194,304 of 4 MiB.
    QTest::newRow("over 4 MiB of mounts") << 30000 << 200 << true;
    QTest::newRow("a line longer than a read") << 2 << 200000 << true;
    // With no lines the length is not used and the cgroup line is left out too, so the file stays
    // empty.
    QTest::newRow("empty") << 0 << 0 << true;
}

// What a view of many mounts prints is read to its last line, the cgroup
// mount there included.
void TestControlGroupRules::mountTableReadWhole() {
    QFETCH(int, lines);
    QFETCH(int, lineLength);
    QFETCH(bool, lastLineEnded);
    // A file in memory gives the reader a real descriptor and leaves nothing on disk.
    const int fd = memfd_create("mountinfo", MFD_CLOEXEC);
    QVERIFY(fd >= 0);
    // Handed to an owner before any further check, because a failing QVERIFY or QCOMPARE returns
    // from the function at once.
    const rootbase::OwnedFd file(fd);
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        // lineLength includes the newline: 80 means 79 letters and the line's end. The letter
        // changes from line to line, so neighbours differ.
        text += QByteArray(lineLength - 1, char('a' + i % 26)) + '\n';
    }
    const QByteArray last = "41 31 0:38 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw";
    if (lines > 0) {
        text += last + (lastLineEnded ? "\n" : "");
    }
    QVERIFY(rootbase::OwnedFd::writeAll(fd, text.constData(), size_t(text.size())));
    // Writing leaves the offset at the end of the file; without going back the reader would find
    // nothing to read.
    QCOMPARE(::lseek(fd, 0, SEEK_SET), off_t(0));

    rootbase::LineReader reader(fd);
    std::string line;
    int count = 0;
    std::string seenLast;
    while (reader.next(line)) {
        // The filler lines must arrive whole and without their newline. The line at index lines is
        // the cgroup mount, whose length differs, so it is compared after the loop.
        QVERIFY(count == lines || int(line.size()) == lineLength - 1);
        seenLast = line;
        ++count;
    }
    // next ends the loop both at the end of the file and on an error, so a table cut short by a
    // failed read shows only here.
    QVERIFY(!reader.failed());
    QCOMPARE(count, lines > 0 ? lines + 1 : 0);
    if (lines > 0) {
        QCOMPARE(QByteArray::fromStdString(seenLast), last);
    }
}

void TestControlGroupRules::callerFileSystems_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("canHold");

    QTest::newRow("FUSE") << "fuse" << true;
    QTest::newRow("FUSE of a block device") << "fuseblk" << true;
    QTest::newRow("a FUSE file system that names itself") << "fuse.never-answers" << true;
    QTest::newRow("a disk") << "ext4" << false;
    QTest::newRow("memory") << "tmpfs" << false;
    // The kernel's control file system for FUSE shares the first four letters, so a plain prefix
    // test would wrongly take it in. The rows accept "fuse", "fuseblk" and a name behind "fuse.".
    QTest::newRow("a name that merely begins alike") << "fusectl" << false;
    QTest::newRow("overlay") << "overlay" << false;
}

void TestControlGroupRules::callerFileSystems() {
    QFETCH(QString, type);
    QFETCH(bool, canHold);
    QCOMPARE(rootbase::CallerDescriptors::canHold(type.toStdString()), canHold);
}

void TestControlGroupRules::fdinfoMounts_data() {
    QTest::addColumn<QByteArray>("fdinfo");
    QTest::addColumn<int>("mount"); // -1: none

    QTest::newRow("as the kernel prints it")
        << QByteArray("pos:\t0\nflags:\t0100001\nmnt_id:\t91\nino:\t2\n") << 91;
    QTest::newRow("the last line without its end") << QByteArray("pos:\t0\nmnt_id:\t7") << 7;
    QTest::newRow("no mount id") << QByteArray("pos:\t0\nflags:\t02\n") << -1;
    QTest::newRow("a mount id that is no number") << QByteArray("mnt_id:\tx1\n") << -1;
    // "12 3" must not pass as 12: the number has to fill the rest of the line.
    QTest::newRow("a mount id with more behind it") << QByteArray("mnt_id:\t12 3\n") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void TestControlGroupRules::fdinfoMounts() {
    QFETCH(QByteArray, fdinfo);
    QFETCH(int, mount);
    QCOMPARE(int(rootbase::CallerDescriptors::mountIdIn(fdinfo.toStdString())), mount);
}

// Runs the slots with a core application only, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestControlGroupRules)
#include "tst_control_group_rules.moc"
