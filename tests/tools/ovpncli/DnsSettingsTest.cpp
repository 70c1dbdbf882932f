// The DNS pieces of ovpncli that need no tunnel: what it reads from openvpn's
// up event, how it chooses between systemd-resolved and the resolver file,
// what it writes, and that the old file comes back byte for byte.
#include "DnsSettings.h"
#include "DnsBackup.h"
#include "ResolverFile.h"
#include "StateFolder.h"
#include "SystemDns.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using Environment = DnsSettings::Environment;
using Strings = std::vector<std::string>;
// Follows DNS settings through their whole life, from the variables openvpn passes, over the
// choice of method and the commands or file text made from them, to the restored resolver file.
// Rows filled by the _data slots drive the slots of the same name, and the metatypes declared here
// let QFETCH carry these types. The file tests work on a resolv.conf in a temporary folder, in a
// fixed order: capture, fill in the backup, write, restore. The last tests cover what this rests
// on: the backup's text form, the folder that holds it, the refusal of odd values and the base64
// coding.
Q_DECLARE_METATYPE(Environment)
Q_DECLARE_METATYPE(Strings)
Q_DECLARE_METATYPE(std::string)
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
    void test_valuesWithNulOrControlCharactersAreRefused_data();
    void test_valuesWithNulOrControlCharactersAreRefused();
    void test_base64_data();
    void test_base64();
};

void DnsSettingsTest::test_fromEnvironment_data() {
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<std::string>("device");
    QTest::addColumn<Strings>("servers");
    QTest::addColumn<Strings>("domains");

    QTest::newRow("pushed dhcp-options, in option order")
        << Environment{{"dev", "tun0"},
                       {"foreign_option_10", "dhcp-option DNS 10.8.0.2"},
                       {"foreign_option_2", "dhcp-option DNS 10.8.0.1"},
                       {"foreign_option_3", "dhcp-option DOMAIN vpn.example"},
                       {"foreign_option_4", "dhcp-option DOMAIN-SEARCH corp.example."},
                       {"foreign_option_5", "dhcp-option DNS6 fd00::53"},
                       {"ifconfig_local", "10.8.0.5"}}
        << std::string("tun0") << Strings{"10.8.0.1", "fd00::53", "10.8.0.2"}
        << Strings{"vpn.example", "corp.example."};
    // The newer variables carry the bare value without a "dhcp-option" prefix. Here too the number
    // at the end decides: address_1 comes before address_2, although it is listed second.
    QTest::newRow("openvpn 2.6 dns options")
        << Environment{{"dev", "tun1"},
                       {"dns_server_0_address_2", "10.9.0.2"},
                       {"dns_server_0_address_1", "10.9.0.1"},
                       {"dns_search_domain_1", "a.example"}}
        << std::string("tun1") << Strings{"10.9.0.1", "10.9.0.2"} << Strings{"a.example"};
    // A dhcp-option of another type is skipped without touching the rest: the device is still read
    // and both lists stay empty.
    QTest::newRow("nothing pushed")
        << Environment{{"dev", "tun0"}, {"foreign_option_1", "dhcp-option WINS 10.8.0.9"}}
        << std::string("tun0") << Strings{} << Strings{};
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
        << std::string() << Strings{"10.8.0.7"} << Strings{};
    // The name is later passed to a command as an argument, where a leading dash could be read as
    // a switch. Only the device is dropped; the server beside it is still taken.
    QTest::newRow("a device name that reads as an option is none")
        << Environment{{"dev", "-x"}, {"foreign_option_1", "dhcp-option DNS 10.8.0.1"}}
        << std::string() << Strings{"10.8.0.1"} << Strings{};
    // The same address arrives twice in the old form and once in the new one, so duplicates have
    // to be removed across both sources, not just within one.
    QTest::newRow("duplicates once")
        << Environment{{"foreign_option_1", "dhcp-option DNS 10.8.0.1"},
                       {"foreign_option_2", "dhcp-option DNS 10.8.0.1"},
                       {"dns_server_0_address_1", "10.8.0.1"}}
        << std::string() << Strings{"10.8.0.1"} << Strings{};
}

void DnsSettingsTest::test_fromEnvironment() {
    QFETCH(Environment, environment);
    QFETCH(std::string, device);
    QFETCH(Strings, servers);
    QFETCH(Strings, domains);
    const DnsSettings settings = DnsSettings::fromEnvironment(environment);
    QCOMPARE(settings.device, device);
    QCOMPARE(settings.servers, servers);
    QCOMPARE(settings.searchDomains, domains);
}

// Resolved is expected only if it runs, resolvectl is there, and the resolver file belongs to it,
// either as a link or by naming its stub. If one of these three is missing, the file method is the
// answer.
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
    // Running is not enough: programs read the resolver file, and if that does not lead to
    // systemd-resolved, settings given to it would not reach them.
    QTest::newRow("resolved runs, but the file is someone else's")
        << false << false << true << true << M::File;
    QTest::newRow("link to resolved, resolved not running")
        << true << false << false << true << M::File;
    // Both signs of ownership are set here, so the missing tool alone tips the choice to the file.
    QTest::newRow("resolved without resolvectl") << true << true << true << false << M::File;
    QTest::newRow("plain system") << false << false << false << false << M::File;
}

void DnsSettingsTest::test_chooseMethod() {
    QFETCH(bool, linksToResolved);
    QFETCH(bool, namesStub);
    QFETCH(bool, resolvedRunning);
    QFETCH(bool, haveResolvectl);
    QFETCH(SystemDns::Method, method);
    // The decision takes plain facts as its input, so each combination can be tried whatever the
    // machine running the test uses for DNS.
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
    // Arguments for three resolvectl calls. "--" ends the options, so no later word can be read as
    // one. "~." is a routing domain that matches every name, which sends lookups to the tunnel's
    // servers, while "vpn.example" is an ordinary search domain. The test also fixes the order of
    // the calls.
    const std::vector<Strings> expected = {{"dns", "--", "tun0", "10.8.0.1", "fd00::53"},
                                           {"domain", "--", "tun0", "~.", "vpn.example"},
                                           {"default-route", "--", "tun0", "yes"}};
    QVERIFY(SystemDns::resolvedCommands(settings) == expected);
}

void DnsSettingsTest::test_render_data() {
    QTest::addColumn<Strings>("servers");
    QTest::addColumn<Strings>("domains");
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray header = "# Written by ovpncli while the VPN tunnel on tun0 is up; the "
                              "previous file comes back when it goes down.\n";
    // Holds one line of each sort that render() treats differently: the comment and the old
    // nameserver go, the search line stays only if no domain was pushed, and the options line is
    // carried over.
    const QByteArray previous =
        "# local\nnameserver 192.168.1.1\nsearch home.lan\noptions edns0 trust-ad\n";
    QTest::newRow("servers and domains pushed")
        << Strings{"10.8.0.1"} << Strings{"vpn.example", "b.example"} << previous
        << header + "nameserver 10.8.0.1\nsearch vpn.example b.example\noptions edns0 trust-ad\n";
    QTest::newRow("no domains pushed: the old search stays")
        << Strings{"10.8.0.1"} << Strings{} << previous
        << header + "nameserver 10.8.0.1\nsearch home.lan\noptions edns0 trust-ad\n";
    // The fourth server is left out because the C library's resolver uses no more than three
    // nameserver lines. With no previous text there is no search or options line to carry over
    // either.
    QTest::newRow("at most three servers, no old file")
        << Strings{"10.8.0.1", "10.8.0.2", "10.8.0.3", "10.8.0.4"} << Strings{} << QByteArray()
        << header + "nameserver 10.8.0.1\nnameserver 10.8.0.2\nnameserver 10.8.0.3\n";
}

void DnsSettingsTest::test_render() {
    QFETCH(Strings, servers);
    QFETCH(Strings, domains);
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, expected);
    DnsSettings settings;
    // The device name appears in the header line, so it has to be the tun0 that the expected texts
    // contain.
    settings.device = "tun0";
    settings.servers = servers;
    settings.searchDomains = domains;
    QCOMPARE(QByteArray::fromStdString(ResolverFile::render(settings, previous.toStdString())),
             expected);
}

namespace {

// The state of one path at one moment, taken before and after so that the two can be compared
// field by field. The defaults describe a path that does not exist.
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
    // lstat looks at the link itself. With stat, a link would look like its target, and one whose
    // target is gone would look like no file at all.
    if (::lstat(native.constData(), &st) != 0)
        return s;
    s.exists = true;
    s.link = S_ISLNK(st.st_mode);
    // Keeps the permission bits together with set-user-ID, set-group-ID and sticky, and drops the
    // file type, which the link flag covers.
    s.mode = st.st_mode & 07777;
    // Used only to see whether a path still names the same file, so the narrowed number is
    // compared with nothing but another one narrowed the same way.
    s.ino = static_cast<uint>(st.st_ino);
    if (s.link) {
        // Qt gives the target as an absolute path even if the link stores a relative one. Both
        // snapshots go through the same call, so they stay comparable.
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
    // The missing newline at the end is deliberate: a restore that worked line by line and added
    // one would fail the comparison of contents.
    const QByteArray old = "nameserver 192.168.1.1\nsearch home.lan\n# no newline at the end";
    if (kind == "file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
        file.close();
        // The mode differs from the usual 0644, so a file made anew with default permissions would
        // show up when the modes are compared.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    } else if (kind == "link") {
        // The test creates no target for this link, so capture() has to record the link itself and
        // may not depend on reading through it.
        QVERIFY(QFile::link(QStringLiteral("../run/NetworkManager/resolv.conf"), path));
    }
    const Snapshot before = snapshot(path);

    DnsBackup backup;
    std::string error;
    const std::string native = path.toStdString();
    // Has to come before the write, since afterwards the old content or link is no longer at the
    // path. It fills the backup with the old state, and the previous text it stores is what
    // render() is given below.
    QVERIFY2(ResolverFile::capture(native, &backup, &error), error.c_str());
    DnsSettings settings;
    settings.servers = {"10.8.0.1"};
    // capture() leaves the owner and the written text to the caller. Both have to be set before
    // serialize(), or the record would not say whose it is or what restore() should expect to find
    // in the file.
    backup.owner = ProcessIdentity::self();
    backup.written = ResolverFile::render(settings, backup.previous);
    // The record survives its file form.
    DnsBackup reread;
    // From here on the reread copy is used for writing and restoring, so a field lost in the text
    // form would make the later comparisons fail.
    QVERIFY(DnsBackup::parse(backup.serialize(), &reread));
    QCOMPARE(reread.owner.start, backup.owner.start);
    QVERIFY2(ResolverFile::write(native, backup.written, reread, &error), error.c_str());
    QCOMPARE(snapshot(path).content, QByteArray::fromStdString(backup.written));
    // A link is replaced by a regular file, not followed: writing through it would change a file
    // that belongs to another program.
    QVERIFY(!snapshot(path).link);
    if (kind == "file")
        QCOMPARE(snapshot(path).ino, before.ino); // in place: a bind mount stays

    QVERIFY2(ResolverFile::restore(native, reread, &error), error.c_str());
    const Snapshot after = snapshot(path);
    QCOMPARE(after.exists, before.exists);
    QCOMPARE(after.link, before.link);
    QCOMPARE(after.content, before.content);
    QCOMPARE(after.mode, before.mode);
    // No temporary file may be left behind. The System filter makes Qt list broken links as well,
    // such as the one in the link case. The limit is the old entry alone, or nothing if there was
    // no file.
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
    std::string error;
    QVERIFY(ResolverFile::capture(path.toStdString(), &backup, &error));
    // restore() compares the file with this text to tell whether it is still the one that was
    // written, so it has to equal what write() is given on the next line.
    backup.written = "nameserver 10.8.0.1\n";
    QVERIFY(ResolverFile::write(path.toStdString(), backup.written, backup, &error));
    // The network manager writes its own servers while the tunnel is up.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("nameserver 172.16.0.1\n");
    file.close();
    // The content no longer equals backup.written, so restore() must report failure and leave the
    // file alone. Putting the old file back would throw away the newer servers.
    QVERIFY(!ResolverFile::restore(path.toStdString(), backup, &error));
    QVERIFY(error.find("changed by another program") != std::string::npos);
    QCOMPARE(snapshot(path).content, QByteArray("nameserver 172.16.0.1\n"));
}

void DnsSettingsTest::test_backupRecord_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // A complete record of the file kind, from which most rows below are made by changing one
    // part. Texts are held as base64, so their line breaks cannot be taken for new fields. An
    // empty "written" value is valid.
    const QByteArray file = "ovpncli-dns-backup 2\nowner 42\nstart 9876\nmethod file\nkind file\n"
                            "mode 644\nuid 0\ngid 0\nprevious bmFtZXNlcnZlciAxLjEuMS4xCg==\n"
                            "written \n";
    QTest::newRow("file") << file << true;
    // The resolved method needs no file fields, only the device whose settings are to be undone.
    QTest::newRow("resolved") << QByteArray("ovpncli-dns-backup 2\nowner 42\nstart 9876\n"
                                            "method resolved\ndevice tun0\n")
                              << true;
    // Written by the version before, which kept no start time.
    QTest::newRow("earlier record without the start")
        << QByteArray(file).replace("backup 2", "backup 1").replace("start 9876\n", "") << true;
    // replace() works in place, so each row edits its own copy. The header says format 2, where
    // the start line is required; only format 1 may lack it.
    QTest::newRow("no start") << QByteArray(file).replace("start 9876\n", "") << false;
    QTest::newRow("a device that is no device name")
        << QByteArray("ovpncli-dns-backup 2\nowner 42\nstart 1\nmethod resolved\n"
                      "device tun0;x\n")
        << false;
    // An unknown format number is refused outright, even though the remaining fields look like
    // those of format 2.
    QTest::newRow("other header") << QByteArray(file).replace("backup 2", "backup 3") << false;
    QTest::newRow("no owner") << QByteArray(file).replace("owner 42\n", "") << false;
    QTest::newRow("unknown kind") << QByteArray(file).replace("kind file", "kind pipe") << false;
    QTest::newRow("broken content")
        << QByteArray(file).replace("bmFtZXNlcnZlciAxLjEuMS4xCg==", "!!") << false;
    // The first 60 bytes end inside the kind line: the four lines before it take 53, which leaves
    // "kind fi". A record broken off while being written must not be used.
    QTest::newRow("cut short") << file.left(60) << false;
    QTest::newRow("resolved without a device")
        << QByteArray("ovpncli-dns-backup 2\nowner 42\nstart 1\nmethod resolved\n") << false;
}

void DnsSettingsTest::test_backupRecord() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    DnsBackup backup;
    QCOMPARE(DnsBackup::parse(text.toStdString(), &backup), valid);
    if (valid) {
        DnsBackup again;
        QVERIFY(DnsBackup::parse(backup.serialize(), &again));
        // Compares two serialized forms rather than the input text, because a record in the
        // earlier format need not come out with the header it was read with.
        QCOMPARE(again.serialize(), backup.serialize());
    }
}

void DnsSettingsTest::test_stateFolderOfSomeoneElseIsNotTrusted_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("missing: made") << "missing" << true;
    QTest::newRow("ours, 0700") << "ours" << true;
    QTest::newRow("another user's") << "other owner" << false;
    QTest::newRow("open to the group") << "mode 0750" << false;
    QTest::newRow("a symbolic link to a folder of ours") << "link" << false;
    QTest::newRow("in a parent others may write") << "open parent" << false;
}

// A DNS backup is written back to /etc/resolv.conf as root, and a run record
// decides whom ovpncli signals: neither is read from a folder that is not
// ours alone.
void DnsSettingsTest::test_stateFolderOfSomeoneElseIsNotTrusted() {
    QFETCH(QString, kind);
    QFETCH(bool, trusted);
    QTemporaryDir parent;
    // Starts from a parent that only its owner may use, so that the rows fail for their own reason
    // and not because of the parent. The "open parent" row undoes this on purpose.
    QVERIFY(QFile::setPermissions(parent.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString folder = parent.filePath(StateFolder::kName);
    const QByteArray native = QFile::encodeName(folder);
    if (kind == "link") {
        // The target is a folder of our own, so it is the link as such that has to be refused, not
        // what it leads to.
        QVERIFY(QDir().mkpath(parent.filePath("elsewhere")));
        QVERIFY(QFile::link(parent.filePath("elsewhere"), folder));
    } else if (kind == "open parent") {
        // The folder itself is not made in this row. Whoever may write to the parent could rename
        // or replace the folder in it, whatever mode the folder has.
        QCOMPARE(::chmod(QFile::encodeName(parent.path()).constData(), 0777), 0);
    } else if (kind != "missing") {
        QCOMPARE(::mkdir(native.constData(), 0700), 0);
        // Giving a folder to another user takes root rights, so without them this row already
        // fails at the chown.
        if (kind == "other owner")
            QCOMPARE(::chown(native.constData(), 4242, 4242), 0);
        if (kind == "mode 0750")
            QCOMPARE(::chmod(native.constData(), 0750), 0);
    }
    StateFolder state;
    std::string error;
    // The "missing" row relies on this call to make the folder. In the other trusted row it has to
    // accept the one that is there.
    const StateFolder::Status status = state.open(parent.path().toStdString(), true, &error);
    QCOMPARE(status == StateFolder::Status::Open, trusted);
    QCOMPARE(state.isOpen(), trusted);
    if (trusted) {
        struct stat st {};
        QCOMPARE(::lstat(native.constData(), &st), 0);
        // Covers both trusted rows: a folder made by open() must be as closed as one that was made
        // with 0700 beforehand.
        QCOMPARE(int(st.st_mode & 07777), 0700);
        QVERIFY2(state.writeFile("x", "y", &error), error.c_str());
        std::string read;
        QVERIFY(state.readFile("x", 10, &read));
        QCOMPARE(read, std::string("y"));
    } else {
        QVERIFY(!error.empty());
    }
}

// Values from the server end at NUL or a control character nowhere: the
// value that is checked is the value that is used, and such a value is none.
void DnsSettingsTest::test_valuesWithNulOrControlCharactersAreRefused_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("asAddress");
    // The length has to be given, since a QByteArray made from a plain C string would stop at the
    // NUL: 12 characters of domain, the NUL, a tab and 18 more make 32.
    QTest::newRow("domain, NUL then a line of its own")
        << QByteArray("corp.example\0\tnameserver 6.6.6.6", 32) << false;
    // 13 is the 12 characters of the domain plus the NUL. Code that goes through C strings would
    // see a good domain here, so the check has to look at the full length.
    QTest::newRow("domain, NUL at the end") << QByteArray("corp.example\0", 13) << false;
    QTest::newRow("domain, escape") << QByteArray("corp\x1b.example") << false;
    QTest::newRow("address, NUL then more") << QByteArray("10.8.0.1\0 6.6.6.6", 18) << true;
    QTest::newRow("address, NUL at the end") << QByteArray("10.8.0.1\0", 9) << true;
    QTest::newRow("address, newline inside") << QByteArray("10.8.0.1\n6.6.6.6") << true;
}

void DnsSettingsTest::test_valuesWithNulOrControlCharactersAreRefused() {
    QFETCH(QByteArray, value);
    QFETCH(bool, asAddress);
    const std::string text = value.toStdString();
    // Makes sure the NUL survived the conversion. If the text had been cut there, the checks below
    // would be given a different value from the one in the row.
    QCOMPARE(text.size(), size_t(value.size()));
    QVERIFY(asAddress ? !DnsSettings::isAddress(text) : !DnsSettings::isDomain(text));
    // The same value is sent in by each of the three kinds of variable, so a check missing on one
    // route would show. Appending a std::string keeps an embedded NUL.
    const Environment environment = {
        {"dev", "tun0"},
        {"foreign_option_1", (asAddress ? "dhcp-option DNS " : "dhcp-option DOMAIN ") + text},
        {"dns_server_0_address_1", text},
        {"dns_search_domain_1", text}};
    const DnsSettings settings = DnsSettings::fromEnvironment(environment);
    QVERIFY(settings.servers.empty());
    QVERIFY(settings.searchDomains.empty());
}

// The lengths 0 to 3 go through each case of padding: "a" becomes "YQ==", "ab" becomes "YWI=", and
// "abc" becomes "YWJj" with none.
void DnsSettingsTest::test_base64_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("a");
    QTest::newRow("two bytes") << QByteArray("ab");
    QTest::newRow("three bytes") << QByteArray("abc");
    // Built in a lambda that is called on the spot. The counter is an int because a char could not
    // reach 256. The 256 bytes are 85 groups of three and one byte over, so this row ends in two
    // padding signs.
    QTest::newRow("every byte") << [] {
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all += char(i);
        return all;
    }();
}

// The backup's own encoding reads what Qt's encoder wrote, and back.
void DnsSettingsTest::test_base64() {
    QFETCH(QByteArray, data);
    const std::string encoded = DnsBackup::toBase64(data.toStdString());
    QCOMPARE(QByteArray::fromStdString(encoded), data.toBase64());
    std::string decoded;
    QVERIFY(DnsBackup::fromBase64(encoded, &decoded));
    QCOMPARE(QByteArray::fromStdString(decoded), data);
    // One more "=" spoils every row: "YWJj=" is no longer a multiple of four, and "YQ===" has too
    // much padding. The decoder has to refuse it rather than ignore the extra sign.
    QVERIFY(!DnsBackup::fromBase64(encoded + "=", &decoded));
    // Four characters, so the length is right, but a data character follows the padding. This
    // catches a decoder that checks only the length and the alphabet.
    QVERIFY(!DnsBackup::fromBase64("QQ=A", &decoded));
}

// As in the other test program, a core application is enough: nothing here opens a window.
QTEST_GUILESS_MAIN(DnsSettingsTest)
#include "DnsSettingsTest.moc"
