// The DNS pieces of ovpncli that need no tunnel: what it reads from openvpn's
// up event, how it chooses between systemd-resolved and the resolver file,
// what it writes, and that the old file comes back byte for byte.
#include "DnsSettings.h"
#include "DnsBackup.h"
#include "PrivateFolder.h"
#include "ResolverFile.h"
#include "SystemDns.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using Environment = DnsSettings::Environment;
Q_DECLARE_METATYPE(Environment)
Q_DECLARE_METATYPE(SystemDns::Method)

class DnsSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void test_fromEnvironment_data();
    void test_fromEnvironment();
    void test_chooseMethod_data();
    void test_chooseMethod();
    void test_resolvedCommands();
    void test_render_data();
    void test_render();
    void test_oldFileComesBack_data();
    void test_oldFileComesBack();
    void test_fileChangedByAnotherProgramStays();
    void test_backupRecord_data();
    void test_backupRecord();
    void test_stateFolderOfSomeoneElseIsNotTrusted_data();
    void test_stateFolderOfSomeoneElseIsNotTrusted();
};

void DnsSettingsTest::test_fromEnvironment_data() {
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<QList<QByteArray>>("servers");
    QTest::addColumn<QList<QByteArray>>("domains");

    QTest::newRow("pushed dhcp-options, in option order")
        << Environment{{"dev", "tun0"},
                       {"foreign_option_10", "dhcp-option DNS 10.8.0.2"},
                       {"foreign_option_2", "dhcp-option DNS 10.8.0.1"},
                       {"foreign_option_3", "dhcp-option DOMAIN vpn.example"},
                       {"foreign_option_4", "dhcp-option DOMAIN-SEARCH corp.example."},
                       {"foreign_option_5", "dhcp-option DNS6 fd00::53"},
                       {"ifconfig_local", "10.8.0.5"}}
        << QByteArray("tun0") << QList<QByteArray>{"10.8.0.1", "fd00::53", "10.8.0.2"}
        << QList<QByteArray>{"vpn.example", "corp.example."};
    QTest::newRow("openvpn 2.6 dns options")
        << Environment{{"dev", "tun1"},
                       {"dns_server_0_address_2", "10.9.0.2"},
                       {"dns_server_0_address_1", "10.9.0.1"},
                       {"dns_search_domain_1", "a.example"}}
        << QByteArray("tun1") << QList<QByteArray>{"10.9.0.1", "10.9.0.2"}
        << QList<QByteArray>{"a.example"};
    QTest::newRow("nothing pushed")
        << Environment{{"dev", "tun0"}, {"foreign_option_1", "dhcp-option WINS 10.8.0.9"}}
        << QByteArray("tun0") << QList<QByteArray>{} << QList<QByteArray>{};
    // Nothing from the server may add a line or a word of its own.
    QTest::newRow("malformed values are dropped")
        << Environment{{"dev", "tun0;rm"},
                       {"foreign_option_1", "dhcp-option DNS 10.8.0.1\nnameserver 6.6.6.6"},
                       {"foreign_option_2", "dhcp-option DNS 10.8.0.256"},
                       {"foreign_option_3", "dhcp-option DNS example.com"},
                       {"foreign_option_4", "dhcp-option DOMAIN bad_name.example"},
                       {"foreign_option_5", "dhcp-option DOMAIN -x.example"},
                       {"foreign_option_6", "dhcp-option DOMAIN a.example options rotate"},
                       {"foreign_option_7", "dhcp-option DNS 10.8.0.7"}}
        << QByteArray() << QList<QByteArray>{"10.8.0.7"} << QList<QByteArray>{};
    QTest::newRow("duplicates once")
        << Environment{{"foreign_option_1", "dhcp-option DNS 10.8.0.1"},
                       {"foreign_option_2", "dhcp-option DNS 10.8.0.1"},
                       {"dns_server_0_address_1", "10.8.0.1"}}
        << QByteArray() << QList<QByteArray>{"10.8.0.1"} << QList<QByteArray>{};
}

void DnsSettingsTest::test_fromEnvironment() {
    QFETCH(Environment, environment);
    QFETCH(QByteArray, device);
    QFETCH(QList<QByteArray>, servers);
    QFETCH(QList<QByteArray>, domains);
    const DnsSettings settings = DnsSettings::fromEnvironment(environment);
    QCOMPARE(settings.device, device);
    QCOMPARE(settings.servers, servers);
    QCOMPARE(settings.searchDomains, domains);
}

void DnsSettingsTest::test_chooseMethod_data() {
    QTest::addColumn<bool>("linksToResolved");
    QTest::addColumn<bool>("namesStub");
    QTest::addColumn<bool>("resolvedRunning");
    QTest::addColumn<bool>("haveResolvectl");
    QTest::addColumn<SystemDns::Method>("method");
    using M = SystemDns::Method;
    QTest::newRow("resolved with its stub link") << true << false << true << true << M::Resolved;
    QTest::newRow("resolved with a copied stub file")
        << false << true << true << true << M::Resolved;
    QTest::newRow("resolved runs, but the file is someone else's")
        << false << false << true << true << M::File;
    QTest::newRow("link to resolved, resolved not running")
        << true << false << false << true << M::File;
    QTest::newRow("resolved without resolvectl") << true << true << true << false << M::File;
    QTest::newRow("plain system") << false << false << false << false << M::File;
}

void DnsSettingsTest::test_chooseMethod() {
    QFETCH(bool, linksToResolved);
    QFETCH(bool, namesStub);
    QFETCH(bool, resolvedRunning);
    QFETCH(bool, haveResolvectl);
    QFETCH(SystemDns::Method, method);
    SystemDns::Facts facts;
    facts.resolvConfLinksToResolved = linksToResolved;
    facts.resolvConfNamesStub = namesStub;
    facts.resolvedRunning = resolvedRunning;
    facts.haveResolvectl = haveResolvectl;
    QCOMPARE(SystemDns::chooseMethod(facts), method);
}

void DnsSettingsTest::test_resolvedCommands() {
    DnsSettings settings;
    settings.device = "tun0";
    settings.servers = {"10.8.0.1", "fd00::53"};
    settings.searchDomains = {"vpn.example"};
    const QList<QStringList> expected = {{"dns", "tun0", "10.8.0.1", "fd00::53"},
                                         {"domain", "tun0", "~.", "vpn.example"},
                                         {"default-route", "tun0", "yes"}};
    QCOMPARE(SystemDns::resolvedCommands(settings), expected);
}

void DnsSettingsTest::test_render_data() {
    QTest::addColumn<QList<QByteArray>>("servers");
    QTest::addColumn<QList<QByteArray>>("domains");
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray header = "# Written by ovpncli while the VPN tunnel on tun0 is up; the "
                              "previous file comes back when it goes down.\n";
    const QByteArray previous =
        "# local\nnameserver 192.168.1.1\nsearch home.lan\noptions edns0 trust-ad\n";
    QTest::newRow("servers and domains pushed")
        << QList<QByteArray>{"10.8.0.1"} << QList<QByteArray>{"vpn.example", "b.example"}
        << previous
        << header + "nameserver 10.8.0.1\nsearch vpn.example b.example\noptions edns0 trust-ad\n";
    QTest::newRow("no domains pushed: the old search stays")
        << QList<QByteArray>{"10.8.0.1"} << QList<QByteArray>{} << previous
        << header + "nameserver 10.8.0.1\nsearch home.lan\noptions edns0 trust-ad\n";
    QTest::newRow("at most three servers, no old file")
        << QList<QByteArray>{"10.8.0.1", "10.8.0.2", "10.8.0.3", "10.8.0.4"} << QList<QByteArray>{}
        << QByteArray()
        << header + "nameserver 10.8.0.1\nnameserver 10.8.0.2\nnameserver 10.8.0.3\n";
}

void DnsSettingsTest::test_render() {
    QFETCH(QList<QByteArray>, servers);
    QFETCH(QList<QByteArray>, domains);
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, expected);
    DnsSettings settings;
    settings.device = "tun0";
    settings.servers = servers;
    settings.searchDomains = domains;
    QCOMPARE(ResolverFile::render(settings, previous), expected);
}

namespace {

struct Snapshot {
    bool exists = false;
    bool link = false;
    QByteArray content; // or the link's target
    uint mode = 0;
    uint ino = 0;
};

Snapshot snapshot(const QString& path) {
    Snapshot s;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0)
        return s;
    s.exists = true;
    s.link = S_ISLNK(st.st_mode);
    s.mode = st.st_mode & 07777;
    s.ino = static_cast<uint>(st.st_ino);
    if (s.link) {
        s.content = QFile::symLinkTarget(path).toUtf8();
    } else {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        s.content = file.readAll();
    }
    return s;
}

} // namespace

void DnsSettingsTest::test_oldFileComesBack_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("regular file, rewritten in place") << "file";
    QTest::newRow("symbolic link") << "link";
    QTest::newRow("no file at all") << "absent";
}

void DnsSettingsTest::test_oldFileComesBack() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("resolv.conf");
    const QByteArray old = "nameserver 192.168.1.1\nsearch home.lan\n# no newline at the end";
    if (kind == "file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
        file.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    } else if (kind == "link") {
        QVERIFY(QFile::link(QStringLiteral("../run/NetworkManager/resolv.conf"), path));
    }
    const Snapshot before = snapshot(path);

    DnsBackup backup;
    QString error;
    QVERIFY2(ResolverFile::capture(path, &backup, &error), qPrintable(error));
    DnsSettings settings;
    settings.servers = {"10.8.0.1"};
    backup.owner = ::getpid();
    backup.written = ResolverFile::render(settings, backup.previous);
    // The record survives its file form.
    DnsBackup reread;
    QVERIFY(DnsBackup::parse(backup.serialize(), &reread));
    QVERIFY2(ResolverFile::write(path, backup.written, reread, &error), qPrintable(error));
    QCOMPARE(snapshot(path).content, backup.written);
    QVERIFY(!snapshot(path).link);
    if (kind == "file")
        QCOMPARE(snapshot(path).ino, before.ino); // in place: a bind mount stays

    QVERIFY2(ResolverFile::restore(path, reread, &error), qPrintable(error));
    const Snapshot after = snapshot(path);
    QCOMPARE(after.exists, before.exists);
    QCOMPARE(after.link, before.link);
    QCOMPARE(after.content, before.content);
    QCOMPARE(after.mode, before.mode);
    QVERIFY(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files | QDir::System).size() <=
            (before.exists ? 1 : 0));
}

void DnsSettingsTest::test_fileChangedByAnotherProgramStays() {
    QTemporaryDir dir;
    const QString path = dir.filePath("resolv.conf");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("nameserver 192.168.1.1\n");
    file.close();
    DnsBackup backup;
    QString error;
    QVERIFY(ResolverFile::capture(path, &backup, &error));
    backup.written = "nameserver 10.8.0.1\n";
    QVERIFY(ResolverFile::write(path, backup.written, backup, &error));
    // The network manager writes its own servers while the tunnel is up.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("nameserver 172.16.0.1\n");
    file.close();
    QVERIFY(!ResolverFile::restore(path, backup, &error));
    QVERIFY(error.contains("changed by another program"));
    QCOMPARE(snapshot(path).content, QByteArray("nameserver 172.16.0.1\n"));
}

void DnsSettingsTest::test_backupRecord_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    const QByteArray file = "ovpncli-dns-backup 1\nowner 42\nmethod file\nkind file\nmode 644\n"
                            "uid 0\ngid 0\nprevious bmFtZXNlcnZlciAxLjEuMS4xCg==\nwritten \n";
    QTest::newRow("file") << file << true;
    QTest::newRow("resolved") << QByteArray("ovpncli-dns-backup 1\nowner 42\nmethod resolved\n"
                                            "device tun0\n")
                              << true;
    QTest::newRow("other header") << QByteArray(file).replace("backup 1", "backup 2") << false;
    QTest::newRow("no owner") << QByteArray(file).replace("owner 42\n", "") << false;
    QTest::newRow("unknown kind") << QByteArray(file).replace("kind file", "kind pipe") << false;
    QTest::newRow("broken content")
        << QByteArray(file).replace("bmFtZXNlcnZlciAxLjEuMS4xCg==", "!!") << false;
    QTest::newRow("cut short") << file.left(60) << false;
    QTest::newRow("resolved without a device")
        << QByteArray("ovpncli-dns-backup 1\nowner 42\nmethod resolved\n") << false;
}

void DnsSettingsTest::test_backupRecord() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    DnsBackup backup;
    QCOMPARE(DnsBackup::parse(text, &backup), valid);
    if (valid) {
        DnsBackup again;
        QVERIFY(DnsBackup::parse(backup.serialize(), &again));
        QCOMPARE(again.serialize(), backup.serialize());
    }
}

void DnsSettingsTest::test_stateFolderOfSomeoneElseIsNotTrusted_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("missing: made when needed") << "missing" << true;
    QTest::newRow("ours, 0700") << "ours" << true;
    QTest::newRow("another user's") << "other owner" << false;
    QTest::newRow("open to the group") << "mode 0750" << false;
    QTest::newRow("a symbolic link to a folder of ours") << "link" << false;
}

// A DNS backup is written back to /etc/resolv.conf as root: one planted in a
// folder that is not ours alone must never be read.
void DnsSettingsTest::test_stateFolderOfSomeoneElseIsNotTrusted() {
    QFETCH(QString, kind);
    QFETCH(bool, trusted);
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString folder = runtime.filePath("ovpncli-state");
    const QByteArray native = QFile::encodeName(folder);
    if (kind == "link") {
        QVERIFY(QDir().mkpath(runtime.filePath("elsewhere")));
        QVERIFY(QFile::link(runtime.filePath("elsewhere"), folder));
    } else if (kind != "missing") {
        QCOMPARE(::mkdir(native.constData(), 0700), 0);
        if (kind == "other owner")
            QCOMPARE(::chown(native.constData(), 4242, 4242), 0);
        if (kind == "mode 0750")
            QCOMPARE(::chmod(native.constData(), 0750), 0);
    }
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QString error;
    const QString chosen = PrivateFolder::stateFolder(&error);
    qputenv("XDG_RUNTIME_DIR", saved);
    QCOMPARE(chosen == folder, trusted);
    if (trusted) {
        QVERIFY2(PrivateFolder::createStateFolder(chosen, &error), qPrintable(error));
        struct stat st {};
        QCOMPARE(::lstat(native.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
    }
}

QTEST_GUILESS_MAIN(DnsSettingsTest)
#include "DnsSettingsTest.moc"
