// The update helper's decisions on what dpkg's tools, sudo and the kernel hand
// it: the control fields of a package, Debian versions, the installed state,
// the ids in sudo's variables, what a package must be to replace the product,
// and where the control groups are and who may write them.
#include "Caller.h"
#include "ControlGroupRules.h"
#include "PackageRules.h"

#include <QtTest>

namespace {

PackageRules::Fields fields(const char* package, const char* version, const char* architecture) {
    return {{"Package", package}, {"Version", version}, {"Architecture", architecture}};
}

using Entries = std::vector<ControlGroupRules::Entry>;

// A group's folder and its control files as the kernel makes them for root.
Entries rootGroup(const std::string& path) {
    const std::string prefix = path == "/" ? path : path + "/";
    return {{path, 0, 040755},
            {prefix + "cgroup.freeze", 0, 0100644},
            {prefix + "cgroup.kill", 0, 0100200},
            {prefix + "cgroup.procs", 0, 0100644},
            {prefix + "cgroup.subtree_control", 0, 0100644},
            {prefix + "cgroup.threads", 0, 0100644}};
}

// The same group delegated to a user (a group made by the user's own manager
// below the delegated one: all of it the user's).
Entries delegatedGroup(const std::string& path, uid_t user) {
    Entries entries = rootGroup(path);
    for (ControlGroupRules::Entry& entry : entries) {
        entry.owner = user;
    }
    return entries;
}

Entries operator+(Entries first, const Entries& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace

Q_DECLARE_METATYPE(Entries)

class TestUpdateHelperRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlFields_data();
    void controlFields();
    void versions_data();
    void versions();
    void refusal_data();
    void refusal();
    void installedVersion_data();
    void installedVersion();
    void sudoIds_data();
    void sudoIds();
    void controlGroupMounts_data();
    void controlGroupMounts();
    void ownControlGroups_data();
    void ownControlGroups();
    void controlGroupWriters_data();
    void controlGroupWriters();
};

void TestUpdateHelperRules::controlFields_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count"); // 0: unusable
    QTest::addColumn<QByteArray>("version");

    QTest::newRow("as dpkg-deb prints them")
        << QByteArray("Package: calvenor-vpn\nVersion: 2.1.46\nArchitecture: amd64\n") << 3
        << QByteArray("2.1.46");
    QTest::newRow("blanks around the value")
        << QByteArray("Version:   2.1.46 \t\n") << 1 << QByteArray("2.1.46");
    QTest::newRow("no line end") << QByteArray("Version: 2.1.46") << 1 << QByteArray("2.1.46");
    QTest::newRow("a continuation line")
        << QByteArray("Version: 2.1.46\n more\n") << 0 << QByteArray();
    QTest::newRow("a field twice")
        << QByteArray("Version: 2.1.46\nVersion: 9.9\n") << 0 << QByteArray();
    QTest::newRow("a control character")
        << QByteArray("Version: 2.1.46\rArchitecture: amd64\n") << 0 << QByteArray();
    QTest::newRow("no colon") << QByteArray("Version 2.1.46\n") << 0 << QByteArray();
    QTest::newRow("a strange field name") << QByteArray("Ver sion: 2.1.46\n") << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
}

void TestUpdateHelperRules::controlFields() {
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    QFETCH(QByteArray, version);
    const PackageRules::Fields parsed = PackageRules::parseFields(text.toStdString());
    QCOMPARE(int(parsed.size()), count);
    if (count > 0) {
        QCOMPARE(QByteArray::fromStdString(parsed.at("Version")), version);
    }
}

void TestUpdateHelperRules::versions_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("valid");

    QTest::newRow("release") << "2.1.46" << true;
    QTest::newRow("epoch and revision") << "1:2.1.46-3" << true;
    QTest::newRow("tilde and plus") << "2.1.46~rc1+b2" << true;
    QTest::newRow("starts with a letter") << "v2.1.46" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("empty epoch") << ":2.1" << false;
    QTest::newRow("a letter in the epoch") << "a:2.1" << false;
    QTest::newRow("a blank") << "2.1 46" << false;
    QTest::newRow("a slash") << "2.1/46" << false;
    QTest::newRow("ends with a dash") << "2.1.46-" << false;
    QTest::newRow("an option") << "--force-all" << false;
    QTest::newRow("very long") << QString(129, QLatin1Char('1')) << false;
}

void TestUpdateHelperRules::versions() {
    QFETCH(QString, version);
    QFETCH(bool, valid);
    QCOMPARE(PackageRules::isVersion(version.toStdString()), valid);
}

void TestUpdateHelperRules::refusal_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("architecture");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    QTest::newRow("the product") << "calvenor-vpn"
                                 << "2.1.46"
                                 << "amd64"
                                 << "";
    QTest::newRow("another package") << "calvenor-vpn-beta"
                                     << "2.1.46"
                                     << "amd64"
                                     << "it is the package \"calvenor-vpn-beta\"";
    QTest::newRow("another architecture") << "calvenor-vpn"
                                          << "2.1.46"
                                          << "arm64"
                                          << "for the architecture \"arm64\"";
    QTest::newRow("for every architecture") << "calvenor-vpn"
                                            << "2.1.46"
                                            << "all"
                                            << "for the architecture \"all\"";
    QTest::newRow("no Debian version") << "calvenor-vpn"
                                       << "latest"
                                       << "amd64"
                                       << "is no Debian version";
}

void TestUpdateHelperRules::refusal() {
    QFETCH(QString, package);
    QFETCH(QString, version);
    QFETCH(QString, architecture);
    QFETCH(QString, refusal);
    const std::string reason = PackageRules::refusal(
        fields(qPrintable(package), qPrintable(version), qPrintable(architecture)), "amd64");
    if (refusal.isEmpty()) {
        QCOMPARE(QString::fromStdString(reason), QString());
    } else {
        QVERIFY2(QString::fromStdString(reason).contains(refusal), reason.c_str());
    }
    QVERIFY(!PackageRules::refusal({}, "amd64").empty());
}

void TestUpdateHelperRules::installedVersion_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("version");

    QTest::newRow("installed") << "install ok installed\t2.1.45"
                               << "2.1.45";
    QTest::newRow("with a line end") << "install ok installed\t2.1.45\n"
                                     << "2.1.45";
    QTest::newRow("half configured") << "install ok half-configured\t2.1.45"
                                     << "";
    QTest::newRow("removed, configuration kept") << "deinstall ok config-files\t2.1.45"
                                                 << "";
    QTest::newRow("not installed") << ""
                                   << "";
    QTest::newRow("no version") << "install ok installed\t"
                                << "";
}

void TestUpdateHelperRules::installedVersion() {
    QFETCH(QString, output);
    QFETCH(QString, version);
    QCOMPARE(QString::fromStdString(PackageRules::installedVersion(output.toStdString())), version);
}

void TestUpdateHelperRules::sudoIds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("id");

    QTest::newRow("a user") << "1000" << true << 1000u;
    QTest::newRow("root") << "0" << true << 0u;
    QTest::newRow("the largest") << "2147483647" << true << 2147483647u;
    QTest::newRow("too large") << "2147483648" << false << 0u;
    QTest::newRow("far too large") << "99999999999999999999" << false << 0u;
    QTest::newRow("negative") << "-1" << false << 0u;
    QTest::newRow("a sign") << "+1000" << false << 0u;
    QTest::newRow("a blank") << "1000 " << false << 0u;
    QTest::newRow("empty") << "" << false << 0u;
}

void TestUpdateHelperRules::sudoIds() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(uint, id);
    unsigned int parsed = 12345;
    QCOMPARE(Caller::parseId(text.toLatin1().constData(), parsed), valid);
    if (valid) {
        QCOMPARE(parsed, id);
    }
    QVERIFY(!Caller::parseId(nullptr, parsed));
}

void TestUpdateHelperRules::controlGroupMounts_data() {
    QTest::addColumn<QByteArray>("mountinfo");
    QTest::addColumn<QString>("unified"); // empty: none
    QTest::addColumn<QString>("freezer");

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
    QTest::newRow("hybrid") << hybrid << "/sys/fs/cgroup/unified"
                            << "/sys/fs/cgroup/freezer";
    QTest::newRow("unified, as on Debian 12") << unified << "/sys/fs/cgroup"
                                              << "";
    QTest::newRow("v1 only")
        << QByteArray("37 31 0:34 / /sys/fs/cgroup/freezer rw - cgroup cgroup rw,freezer\n") << ""
        << "/sys/fs/cgroup/freezer";
    QTest::newRow("the freezer beside another controller")
        << QByteArray("37 31 0:34 / /cg/both rw - cgroup cgroup rw,cpuset,freezer") << ""
        << "/cg/both";
    QTest::newRow("freezer only among the mount's options, not its file system's")
        << QByteArray("37 31 0:34 / /cg/cpu rw,freezer - cgroup cgroup rw,cpu\n") << ""
        << "";
    QTest::newRow("a named v1 hierarchy")
        << QByteArray("40 31 0:37 / /sys/fs/cgroup/systemd rw - cgroup cgroup "
                      "rw,xattr,name=systemd\n")
        << ""
        << "";
    QTest::newRow("a subtree mounted, not the root")
        << QByteArray("50 29 0:23 /user.slice /srv/cg rw - cgroup2 cgroup2 rw\n"
                      "51 29 0:34 /user /srv/fr rw - cgroup cgroup rw,freezer\n")
        << ""
        << "";
    QTest::newRow("a blank and a backslash in the mount point")
        << QByteArray("50 29 0:23 / /srv/cgroup\\040two\\134x rw - cgroup2 cgroup2 rw\n")
        << "/srv/cgroup two\\x"
        << "";
    QTest::newRow("mounted twice: the later one, not hidden")
        << QByteArray(unified + "60 29 0:23 / /srv/cg rw shared:9 master:2 - cgroup2 cgroup2 rw\n")
        << "/srv/cg"
        << "";
    QTest::newRow("a line cut short")
        << QByteArray("26 23 0:23 / /sys/fs/cgroup rw shared:9 - cgroup2\n") << ""
        << "";
    QTest::newRow("no separator")
        << QByteArray("26 23 0:23 / /sys/fs/cgroup rw shared:9 cgroup2 cgroup2 rw\n") << ""
        << "";
    QTest::newRow("a relative mount point")
        << QByteArray("26 23 0:23 / cgroup rw - cgroup2 cgroup2 rw\n") << ""
        << "";
    QTest::newRow("empty") << QByteArray() << ""
                           << "";
}

void TestUpdateHelperRules::controlGroupMounts() {
    QFETCH(QByteArray, mountinfo);
    QFETCH(QString, unified);
    QFETCH(QString, freezer);
    const std::string text = mountinfo.toStdString();
    QCOMPARE(QString::fromStdString(ControlGroupRules::unifiedMount(text)), unified);
    QCOMPARE(QString::fromStdString(ControlGroupRules::legacyMount(text, "freezer")), freezer);
}

void TestUpdateHelperRules::ownControlGroups_data() {
    QTest::addColumn<QByteArray>("groups");
    QTest::addColumn<QString>("unified"); // empty: none or unusable
    QTest::addColumn<QString>("freezer");
    QTest::addColumn<QStringList>("components");

    QTest::newRow("hybrid, at the roots")
        << QByteArray("9:name=systemd:/\n6:freezer:/\n4:memory:/api/60e6\n0::/\n") << "/"
        << "/" << QStringList();
    QTest::newRow("a desktop application")
        << QByteArray("0::/user.slice/user-1000.slice/user@1000.service/app.slice/a.scope\n")
        << "/user.slice/user-1000.slice/user@1000.service/app.slice/a.scope"
        << ""
        << QStringList{"user.slice", "user-1000.slice", "user@1000.service", "app.slice",
                       "a.scope"};
    QTest::newRow("the helper's own group, v1 freezer of the user")
        << QByteArray("6:freezer:/users/calvupdate\n0::/calvenor-update-812")
        << "/calvenor-update-812"
        << "/users/calvupdate" << QStringList{"calvenor-update-812"};
    QTest::newRow("the freezer beside another controller")
        << QByteArray("3:cpuset,freezer:/x\n0::/") << "/"
        << "/x" << QStringList();
    QTest::newRow("freezer as a named hierarchy's name")
        << QByteArray("1:name=freezer:/x\n0::/") << "/"
        << "" << QStringList();
    QTest::newRow("a colon in a name") << QByteArray("0::/a:b\n") << "/a:b"
                                       << "" << QStringList{"a:b"};
    QTest::newRow("a parent component") << QByteArray("0::/a/../b\n6:freezer:/..\n") << ""
                                        << "" << QStringList();
    QTest::newRow("relative") << QByteArray("0::a\n") << ""
                              << "" << QStringList();
    QTest::newRow("an empty component") << QByteArray("0::/a//b\n") << ""
                                        << "" << QStringList();
    QTest::newRow("a slash at the end") << QByteArray("0::/a/\n") << ""
                                        << "" << QStringList();
    QTest::newRow("a control character") << QByteArray("0::/a\tb\n") << ""
                                         << "" << QStringList();
    QTest::newRow("no unified line") << QByteArray("6:freezer:/\n") << ""
                                     << "/" << QStringList();
    QTest::newRow("empty") << QByteArray() << ""
                           << "" << QStringList();
}

void TestUpdateHelperRules::ownControlGroups() {
    QFETCH(QByteArray, groups);
    QFETCH(QString, unified);
    QFETCH(QString, freezer);
    QFETCH(QStringList, components);
    const std::string text = groups.toStdString();
    const std::string path = ControlGroupRules::unifiedPath(text);
    QCOMPARE(QString::fromStdString(path), unified);
    QCOMPARE(QString::fromStdString(ControlGroupRules::legacyPath(text, "freezer")), freezer);
    QStringList names;
    for (const std::string& name : ControlGroupRules::components(path)) {
        names << QString::fromStdString(name);
    }
    QCOMPARE(names, components);
}

void TestUpdateHelperRules::controlGroupWriters_data() {
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("writable"); // empty: only root writes any

    const Entries root = {{"/", 0, 040555},
                          {"/cgroup.procs", 0, 0100644},
                          {"/cgroup.subtree_control", 0, 0100644},
                          {"/cgroup.threads", 0, 0100644}};
    QTest::newRow("the helper's own group below the root")
        << (root + rootGroup("/calvenor-update-812")) << "";
    QTest::newRow("a system service, root's all the way")
        << (root + rootGroup("/system.slice") + rootGroup("/system.slice/cron.service")) << "";
    QTest::newRow("the caller's delegated subtree")
        << (root + rootGroup("/user.slice") + rootGroup("/user.slice/user-1000.slice") +
            delegatedGroup("/user.slice/user-1000.slice/user@1000.service", 1000) +
            delegatedGroup("/user.slice/user-1000.slice/user@1000.service/app.slice", 1000))
        << "/user.slice/user-1000.slice/user@1000.service";
    QTest::newRow("a root group below a delegated one")
        << (root + delegatedGroup("/delegated", 1000) + rootGroup("/delegated/root"))
        << "/delegated";

    Entries freezeGiven = root + rootGroup("/g");
    freezeGiven[5].owner = 1000;
    QTest::newRow("cgroup.freeze given to a user") << freezeGiven << "/g/cgroup.freeze";
    Entries killGiven = root + rootGroup("/g");
    killGiven[6].owner = 1000;
    QTest::newRow("cgroup.kill given to a user") << killGiven << "/g/cgroup.kill";
    Entries groupWritable = root + rootGroup("/g");
    groupWritable[7].mode = 0100664;
    QTest::newRow("cgroup.procs writable by its group") << groupWritable << "/g/cgroup.procs";
    Entries othersWritable = root + rootGroup("/g");
    othersWritable[8].mode = 0100646;
    QTest::newRow("cgroup.subtree_control writable by all")
        << othersWritable << "/g/cgroup.subtree_control";
    Entries folderWritable = root + rootGroup("/g");
    folderWritable[4].mode = 040775;
    QTest::newRow("a folder writable by its group") << folderWritable << "/g";
    Entries rootGiven = root;
    rootGiven[1].owner = 1000;
    QTest::newRow("the root's cgroup.procs given to a user")
        << (rootGiven + rootGroup("/g")) << "/cgroup.procs";
    QTest::newRow("nothing") << Entries() << "";
}

void TestUpdateHelperRules::controlGroupWriters() {
    QFETCH(Entries, entries);
    QFETCH(QString, writable);
    QCOMPARE(QString::fromStdString(ControlGroupRules::writableByOthers(entries)), writable);
}

QTEST_GUILESS_MAIN(TestUpdateHelperRules)
#include "tst_UpdateHelperRules.moc"
