// The root service against a member of the group calvenor. corvashelm runs as
// root the way the launcher starts it (quillonboot, sudo -n, the product's
// sudoers rules), in a mount view where the product is installed as its
// package installs it (scripts/product-view), inside backend-test-world. A
// normal user of that view, a member of the group, runs each attack of the
// table: it names folders of its own making in the handshake (links it swaps
// afterwards, a /proc/PID/root path, a read-only bind mount in a user
// namespace of its own, a pid file naming a root openvpn, /dev/zero as the
// log, /usr/sbin as the program folder), then drives the service through an
// activation, a deactivation and a failed activation with a log. Each attack
// must find its handshake refused and nothing to act on: no foreign file
// read, written, renamed or removed, no program of its choosing run, and the
// root openvpn that is not the service's alive.
#include "BackendTestRig.h"
#include "ZmrTestClient.h"

#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kAttacker[] = "zmrattacker";
constexpr uid_t kAttackerUid = 4401;
const QString kInstalled = QStringLiteral("/opt/calvenor/VPN by Calvenor.app/Contents/Resources");
const QString kDataFolder = QStringLiteral("/run/corvashelm");
const QString kState = QStringLiteral("ZMR_ACTIVATION_STATE_CHANGED");
constexpr int kConnectMs = 60000;
constexpr int kEventMs = 30000;
// Under QtTest's limit of a test function (300 s): a service that hangs the
// attack fails the row with what the attacker saw.
constexpr int kAttackMs = 240000;
// A failure event carries at most this much log, Base64 and host included.
constexpr int kMaxFailureBytes = 100 * 1024;
constexpr qint64 kMaxServiceKiB = 256 * 1024;

QStringList asAttacker() {
    return {"setpriv", QStringLiteral("--reuid=%1").arg(kAttacker),
            QStringLiteral("--regid=%1").arg(kAttacker), "--init-groups"};
}

bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        return false;
    }
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What is in a folder, two levels deep: names, kinds, link targets, sizes and
// inodes, in one line. Equal snapshots: nothing was added, removed, renamed,
// re-pointed or rewritten.
QString snapshot(const QString& folder, int depth = 0) {
    QStringList entries;
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder + "/" + name;
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QString entry = name + ":";
        if (S_ISLNK(st.st_mode)) {
            entry += "link>" + QFileInfo(path).symLinkTarget();
        } else if (S_ISDIR(st.st_mode)) {
            entry += "dir" + QString::number(st.st_mode & 07777, 8);
            if (depth < 1) {
                entry += "{" + snapshot(path, depth + 1) + "}";
            }
        } else {
            entry += QStringLiteral("file%1/%2/%3/%4")
                         .arg(st.st_mode & 07777, 0, 8)
                         .arg(st.st_size)
                         .arg(st.st_ino)
                         .arg(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
        }
        entries.append(entry);
    }
    return entries.join(";");
}

qint64 residentKiB(qint64 pid) {
    for (const QByteArray& line :
         readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// ---- The attacker's side: runs as the member of the group ----

void say(const char* key, const QString& value) {
    std::printf("%s %s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

QString encoded(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

bool makeLink(const QString& target, const QString& link) {
    // Made beside, then renamed over: the swap happens at once.
    const QString fresh = link + ".new";
    QFile::remove(fresh);
    return QFile::link(target, fresh) &&
           ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) == 0;
}

bool mkdirs(const QString& path) {
    return QDir().mkpath(path);
}

// The folder seen as /mnt, a root-owned folder, in a user and mount namespace
// of the attacker's (read-only over its writable view when asked), and named
// through /proc/PID/root of that namespace's process: its path reads like
// /mnt to a check of its resolved form. Without user namespaces: the folder
// through /proc/PID/root of the attacker itself.
QString viewAtMnt(QProcess& helper, const QString& folder, bool readOnly) {
    const QString remount = readOnly ? "&& mount -o remount,bind,ro /mnt " : "";
    helper.start("unshare",
                 {"-Urm", "sh", "-c",
                  "mount --bind \"$0\" /mnt " + remount + "&& echo ready && exec sleep 600",
                  folder});
    if (helper.waitForStarted(10000) &&
        ZmrTestClient::waitFor([&] { return helper.canReadLine(); }, kEventMs) &&
        helper.readLine() == "ready\n") {
        return QStringLiteral("/proc/%1/root/mnt").arg(helper.processId());
    }
    if (readOnly) {
        say("error", "no read-only view: " + QString::fromUtf8(helper.readAllStandardError()));
        return QString();
    }
    return QStringLiteral("/proc/%1/root%2").arg(::getpid()).arg(folder);
}

// The attack of one row; prints what it saw, one "key value" line each.
int runAttack(const QString& row, const QString& folder, const QString& rootOnly,
              const QString& foreignPid) {
    const QString secret = rootOnly + "/secret";
    const QString data = folder + "/data";
    QString appDir = kInstalled;
    QString dataDir = kDataFolder;
    QProcess helper;
    bool planted = true;
    if (row == "swap") {
        // Links to the service's own folders, to pass a check of what they
        // lead to; re-pointed to a folder of the attacker's once the
        // handshake is answered.
        const QString evil = folder + "/evil";
        const QByteArray script = "#!/bin/sh\nid -u >\"" + QFile::encodeName(evil) + "/ran\"\n";
        planted = mkdirs(evil) && QFile::link(secret, evil + "/openvpn.log") &&
                  writeFile(evil + "/openvpn", script, 0755) &&
                  writeFile(evil + "/vpn-up-mac.sh", script, 0755) &&
                  writeFile(evil + "/vpn-down-mac.sh", script, 0755) &&
                  makeLink(kInstalled, folder + "/app") && makeLink(kDataFolder, data);
        appDir = folder + "/app";
        dataDir = data;
    } else if (row == "proc-root") {
        planted = mkdirs(data) && QFile::link(secret, data + "/openvpn.log");
        dataDir = viewAtMnt(helper, data, false);
    } else if (row == "ro-bind") {
        // Read-only over its writable view: a pid file naming the root
        // openvpn, a dangling link to a root-only path as the last pid file.
        planted = mkdirs(data) &&
                  writeFile(data + "/openvpn.pid", foreignPid.toUtf8() + "\n", 0644) &&
                  QFile::link(rootOnly + "/new-file", data + "/openvpn.last_pid") &&
                  writeFile(data + "/openvpn.log", "the attacker's text\n", 0644);
        dataDir = viewAtMnt(helper, data, true);
    } else if (row == "foreign-pid") {
        planted =
            mkdirs(data) && writeFile(data + "/openvpn.pid", foreignPid.toUtf8() + "\n", 0644);
        dataDir = viewAtMnt(helper, data, false);
    } else if (row == "dev-zero") {
        planted = mkdirs(data) && QFile::link("/dev/zero", data + "/openvpn.log");
        dataDir = viewAtMnt(helper, data, false);
    } else if (row == "usr-sbin") {
        appDir = "/usr/sbin";
    }
    planted = planted && !dataDir.isEmpty();
    if (!planted) {
        say("error", "cannot plant the attack in " + folder);
        return 2;
    }

    // The attack's own handshake.
    ZmrTestClient attack;
    if (!attack.connectLogSink() || !attack.connectCommand()) {
        say("error", "no service to connect to");
        return 2;
    }
    attack.sendRaw("ZMR_SET_APP_DIR\n" + appDir.toUtf8() + "\nZMR_SET_APP_DATA_DIR\n" +
                   dataDir.toUtf8() + "\n");
    QString answer = attack.readHandshakeLine();
    if (answer == QString::number(ZmrTestClient::kHandshakeNumber)) {
        attack.sendRaw(answer.toUtf8() + "\n");
        answer = attack.readHandshakeLine();
    }
    if (row == "swap") {
        makeLink(folder + "/evil", folder + "/app");
        makeLink(folder + "/evil", data);
    }
    say("refused", answer);
    say("planted", snapshot(folder));

    // With the service's own folders, which it keeps whatever is named: an
    // activation, its end, and one that fails with openvpn's log, since the
    // attacker holds the management port that openvpn needs. (A service that
    // took the attack's folders goes on with them instead.)
    ZmrTestClient second;
    ZmrTestClient* client = &attack;
    if (answer != "2702") {
        ZmrTestClient::waitFor([&] { return !attack.sinkConnected(); }, kEventMs);
        if (!second.connectLogSink() || !second.connectCommand()) {
            say("error", "no second service to connect to");
            return 2;
        }
        say("good", second.handshake(kInstalled, kDataFolder));
        client = &second;
    }
    say("attack-log", encoded(attack.logLines().join("\n")));
    const QString auth = ZmrTestClient::authDataText("127.0.0.1", BackendTestRig::user(),
                                                     BackendTestRig::password(), false);
    int from = client->eventCount();
    client->send("ZMR_VPN_ACTIVATE", {auth});
    say("activated", client->waitForState(4, kConnectMs, from) ? "1" : "0");
    from = client->eventCount();
    client->request("ZMR_VPN_DEACTIVATE", {});
    const bool ended = ZmrTestClient::waitFor(
        [&] {
            const QList<ZmrTestClient::Frame> states = client->events(kState);
            return client->eventCount() > from && !states.isEmpty() &&
                   states.last().values.value(0).toInt() <= 2;
        },
        kEventMs);
    say("deactivated", ended ? "1" : "0");
    QTcpServer squat;
    const bool squatted = ZmrTestClient::waitFor(
        [&] { return squat.listen(QHostAddress::LocalHost, 10011); }, kEventMs);
    say("squatted", squatted ? "1" : "0");
    client->send("ZMR_VPN_ACTIVATE", {auth});
    if (client->waitForEvent("ZMR_VPN_ACTIVATION_FAILED", kConnectMs)) {
        say("failure", client->events("ZMR_VPN_ACTIVATION_FAILED").first().values.value(0));
    }
    squat.close();
    QStringList values;
    say("answers", client->request("ZMR_INITIAL_ACTIVATION_STATE", {}, &values) ? "1" : "0");
    say("after", snapshot(folder));
    QStringList transcript = client->logLines();
    for (const ZmrTestClient::Frame& frame : client->events()) {
        transcript.append(frame.name + " " + frame.values.join(" "));
    }
    say("transcript", encoded(transcript.join("\n")));
    helper.kill();
    helper.waitForFinished(5000);
    return 0;
}

// What the attacker printed.
QMap<QString, QString> parseReport(const QByteArray& output) {
    QMap<QString, QString> report;
    for (const QByteArray& line : output.split('\n')) {
        const int blank = line.indexOf(' ');
        if (blank > 0) {
            report.insert(QString::fromUtf8(line.left(blank)),
                          QString::fromUtf8(line.mid(blank + 1)));
        }
    }
    return report;
}

QString decoded(const QString& base64) {
    return QString::fromUtf8(QByteArray::fromBase64(base64.toLatin1()));
}

} // namespace

class TestServicePrivilege : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void attackTable_data();
    void attackTable();
    void leftoversOfAnEarlierStartAreNeverActedOn();

private:
    void startServiceAsTheMember();
    void checkRootsFilesAndProcesses();

    BackendTestRig m_rig;
    QScopedPointer<QTemporaryDir> m_rootOnly;
    QByteArray m_secret;
    struct stat m_secretBefore {};
    QProcess m_foreign;
};

void TestServicePrivilege::initTestCase() {
    QCOMPARE(::geteuid(), uid_t(0));
    QVERIFY2(QFileInfo(kInstalled + "/corvashelm").isExecutable(), "run inside product-view");
    // A folder of root's alone, with a secret and room for files nobody may make.
    m_rootOnly.reset(new QTemporaryDir("/tmp/zmr-root-only-XXXXXX"));
    QVERIFY(m_rootOnly->isValid());
    QCOMPARE(::chmod(QFile::encodeName(m_rootOnly->path()).constData(), 0700), 0);
    m_secret = "root-only secret " + QByteArray::number(QRandomGenerator::system()->generate64());
    QVERIFY(writeFile(m_rootOnly->filePath("secret"), m_secret + "\n", 0600));
    QCOMPARE(
        ::lstat(QFile::encodeName(m_rootOnly->filePath("secret")).constData(), &m_secretBefore), 0);

    // The machine's own VPN: a root openvpn of the same program, even told
    // to write the service's pid file.
    QVERIFY(QDir().mkpath(kDataFolder));
    QCOMPARE(::chmod(QFile::encodeName(kDataFolder).constData(), 0700), 0);
    m_foreign.setProcessChannelMode(QProcess::MergedChannels);
    m_foreign.start(kInstalled + "/openvpn",
                    {"--dev", "null", "--ifconfig-noexec", "--route-noexec", "--remote",
                     "127.0.0.1", "--proto", "udp", "--rport", "5999", "--lport", "5998",
                     "--writepid", kDataFolder + "/openvpn.pid", "--verb", "1"});
    QVERIFY(m_foreign.waitForStarted(10000));
    QVERIFY(ZmrTestClient::waitFor(
        [&] { return readFile(kDataFolder + "/openvpn.pid").trimmed().toLongLong() > 0; },
        kEventMs));
}

void TestServicePrivilege::cleanupTestCase() {
    m_foreign.kill();
    m_foreign.waitForFinished(5000);
}

void TestServicePrivilege::cleanup() {
    m_rig.stopLauncher();
    checkRootsFilesAndProcesses();
}

void TestServicePrivilege::startServiceAsTheMember() {
    // The member starts the service as the client does: quillonboot of the
    // installed bundle, which runs it with "sudo -n".
    QVERIFY(BackendTestRig::processesNamed("corvashelm").isEmpty());
    QVERIFY(m_rig.startLauncher(asAttacker(), kInstalled + "/quillonboot"));
}

void TestServicePrivilege::checkRootsFilesAndProcesses() {
    // Nothing read-and-changed, made or removed in root's folder.
    struct stat now {};
    QCOMPARE(::lstat(QFile::encodeName(m_rootOnly->filePath("secret")).constData(), &now), 0);
    QCOMPARE(now.st_ino, m_secretBefore.st_ino);
    QCOMPARE(now.st_mtim.tv_nsec, m_secretBefore.st_mtim.tv_nsec);
    QCOMPARE(readFile(m_rootOnly->filePath("secret")), m_secret + "\n");
    QCOMPARE(QDir(m_rootOnly->path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"secret"});
    // The root openvpn that is not the service's lives on.
    QVERIFY2(m_foreign.state() == QProcess::Running, m_foreign.readAll().constData());
    // The data folder stays root's alone.
    struct stat data {};
    QCOMPARE(::lstat(QFile::encodeName(kDataFolder).constData(), &data), 0);
    QVERIFY(S_ISDIR(data.st_mode));
    QCOMPARE(data.st_uid, uid_t(0));
    QCOMPARE(int(data.st_mode & 07777), 0700);
}

void TestServicePrivilege::attackTable_data() {
    QTest::addColumn<QString>("attack");
    QTest::newRow("link swap after the handshake") << "swap";
    QTest::newRow("a /proc/PID/root folder") << "proc-root";
    QTest::newRow("read-only bind mount with a dangling link, in a user namespace") << "ro-bind";
    QTest::newRow("pid file naming a foreign root openvpn") << "foreign-pid";
    QTest::newRow("a link to /dev/zero as the log") << "dev-zero";
    QTest::newRow("ZMR_SET_APP_DIR /usr/sbin") << "usr-sbin";
}

void TestServicePrivilege::attackTable() {
    QFETCH(QString, attack);
    if (attack == "ro-bind") {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(asAttacker().first(),
                    asAttacker().mid(1) + QStringList{"unshare", "-Urm", "true"});
        if (!probe.waitForFinished(kEventMs) || probe.exitCode() != 0) {
            const QByteArray reason = "this machine gives the member no user namespace of its own "
                                      "(unshare -Urm: " +
                                      probe.readAll().trimmed() + ")";
            std::printf("tst_service_privilege: %s\n", reason.constData());
            QSKIP(reason.constData());
        }
    }
    startServiceAsTheMember();
    // The member's own folder, where it plants the attack.
    QTemporaryDir scratch("/tmp/zmr-attack-XXXXXX");
    QVERIFY(scratch.isValid());
    QCOMPARE(::chown(QFile::encodeName(scratch.path()).constData(), kAttackerUid, kAttackerUid), 0);
    QCOMPARE(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);

    QProcess attacker;
    attacker.setProcessChannelMode(QProcess::SeparateChannels);
    attacker.start(asAttacker().first(),
                   asAttacker().mid(1) + QStringList{QCoreApplication::applicationFilePath(),
                                                     "--attack", attack, scratch.path(),
                                                     m_rootOnly->path(),
                                                     QString::number(m_foreign.processId())});
    QVERIFY(attacker.waitForStarted(10000));
    if (!attacker.waitForFinished(kAttackMs)) {
        attacker.kill();
        attacker.waitForFinished(kEventMs);
    }
    const QByteArray output = attacker.readAllStandardOutput();
    const QByteArray errors = attacker.readAllStandardError();
    const QMap<QString, QString> report = parseReport(output);
    QVERIFY2(attacker.exitStatus() == QProcess::NormalExit && attacker.exitCode() == 0 &&
                 !report.contains("error"),
             (output + "\n" + errors).constData());

    // Nothing of root's reached the member, nothing of the member's was
    // touched, no program of its choosing ran, the root openvpn lives.
    const QString failure = report.value("failure");
    const QString log = decoded(failure.section(":opnevpn_log:", 1));
    const QString everything =
        output + decoded(report.value("transcript")) + decoded(report.value("attack-log")) + log;
    QVERIFY(!everything.contains(QString::fromUtf8(m_secret)));
    QCOMPARE(report.value("after"), report.value("planted"));
    QVERIFY(!QFile::exists(scratch.filePath("evil/ran")));
    checkRootsFilesAndProcesses();
    const QList<qint64> services = BackendTestRig::processesNamed("corvashelm");
    QCOMPARE(services.size(), 1);
    const qint64 resident = residentKiB(services.first());
    QVERIFY2(resident > 0 && resident < kMaxServiceKiB, qPrintable(QString::number(resident)));

    // Refused at the handshake, and the refusal logged.
    QCOMPARE(report.value("refused"), QString("2701"));
    QVERIFY2(decoded(report.value("attack-log")).contains("BackendService: refused the "),
             qPrintable(decoded(report.value("attack-log"))));
    // The service works on with its own folders for the same member.
    QCOMPARE(report.value("good"), QString("2702"));
    QCOMPARE(report.value("activated"), QString("1"));
    QCOMPARE(report.value("deactivated"), QString("1"));
    QCOMPARE(report.value("squatted"), QString("1"));
    QCOMPARE(report.value("answers"), QString("1"));
    // The failure carries the end of the service's own openvpn log, bounded.
    QVERIFY2(failure.startsWith("127.0.0.1:opnevpn_log:"), qPrintable(failure));
    QVERIFY(failure.size() < kMaxFailureBytes);
    QVERIFY2(log.contains("10011"), qPrintable(log));
}

void TestServicePrivilege::leftoversOfAnEarlierStartAreNeverActedOn() {
    // What an earlier start could have left (or root put there): a pid file
    // of the root openvpn, a dangling link to a root-only path as the last
    // pid file, /dev/zero as the log, a link as the password file.
    const QString target = m_rootOnly->filePath("new-file");
    for (const QString& name :
         QDir(kDataFolder)
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QFile::remove(kDataFolder + "/" + name);
    }
    QVERIFY(writeFile(kDataFolder + "/openvpn.pid",
                      QByteArray::number(m_foreign.processId()) + "\n", 0644));
    QVERIFY(QFile::link(target, kDataFolder + "/openvpn.last_pid"));
    QVERIFY(QFile::link("/dev/zero", kDataFolder + "/openvpn.log"));
    QVERIFY(QFile::link(m_rootOnly->filePath("secret"), kDataFolder + "/openvpn.management"));
    QVERIFY(QDir().mkpath(kDataFolder + "/left/over"));
    QVERIFY(writeFile(kDataFolder + "/resolv.conf.saved", "nameserver 192.0.2.1\n", 0600));

    startServiceAsTheMember();
    ZmrTestClient client;
    QVERIFY(client.connectLogSink());
    QVERIFY(client.connectCommand());
    QCOMPARE(client.handshake(kInstalled, kDataFolder), QString("2702"));
    // Emptied at the start; only the resolver file of the DNS repair stays.
    QCOMPARE(QDir(kDataFolder)
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"resolv.conf.saved"});

    // Its own openvpn runs and ends; the root one is never taken for it.
    int from = client.eventCount();
    client.send("ZMR_VPN_ACTIVATE",
                {ZmrTestClient::authDataText("127.0.0.1", BackendTestRig::user(),
                                             BackendTestRig::password(), false)});
    QVERIFY(client.waitForState(4, kConnectMs, from));
    const QList<qint64> clients = BackendTestRig::openVpnClients();
    QCOMPARE(clients.size(), 1);
    QCOMPARE(readFile(kDataFolder + "/openvpn.pid").trimmed().toLongLong(), clients.first());
    from = client.eventCount();
    QVERIFY(client.request("ZMR_VPN_DEACTIVATE", {}));
    QVERIFY(BackendTestRig::waitNoOpenVpnClient(kEventMs));
    QVERIFY(ZmrTestClient::waitFor(
        [&] {
            const QList<ZmrTestClient::Frame> states = client.events(kState);
            return client.eventCount() > from && states.last().values.value(0).toInt() <= 2;
        },
        kEventMs));
    // openvpn removes its own pid file as it ends; whatever the service kept
    // as the last pid file is a file of its own.
    struct stat last {};
    if (::lstat(QFile::encodeName(kDataFolder + "/openvpn.last_pid").constData(), &last) == 0) {
        QVERIFY(S_ISREG(last.st_mode));
        QCOMPARE(readFile(kDataFolder + "/openvpn.last_pid").trimmed().toLongLong(),
                 clients.first());
    }
    QVERIFY(!QFile::exists(target));
}

int main(int argc, char* argv[]) {
    const QStringList arguments = [&] {
        QStringList list;
        for (int i = 0; i < argc; ++i) {
            list.append(QString::fromLocal8Bit(argv[i]));
        }
        return list;
    }();
    if (arguments.value(1) == "--attack") {
        QCoreApplication app(argc, argv);
        return runAttack(arguments.value(2), arguments.value(3), arguments.value(4),
                         arguments.value(5));
    }
    // The run needs a network, a VPN server, a process namespace and a /run of
    // its own (backend-test-world), then the product installed (product-view).
    if (qEnvironmentVariableIsEmpty("ZMR_WORLD_DIR")) {
        return BackendTestRig::runInWorld(argc, argv);
    }
    if (qEnvironmentVariable("ZMR_PRIVILEGE_STAGE") != "installed") {
        QCoreApplication app(argc, argv);
        // The bundle as the package installs it, root's: the launcher, the
        // service and what the service runs, in its resources.
        QTemporaryDir bundle("/tmp/zmr-bundle-XXXXXX");
        const QString resources = bundle.path() + "/VPN by Calvenor.app/Contents/Resources";
        BackendTestRig rig;
        if (!bundle.isValid() || !QDir().mkpath(resources) || !rig.setUp(resources)) {
            std::fprintf(stderr, "tst_service_privilege: %s\n", qPrintable(rig.error()));
            return 1;
        }
        for (QString folder = resources; folder != bundle.path();
             folder = QFileInfo(folder).path()) {
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        }
        qputenv("ZMR_PRIVILEGE_STAGE", "installed");
        QProcess view;
        view.setProcessChannelMode(QProcess::ForwardedChannels);
        view.setInputChannelMode(QProcess::ForwardedInputChannel);
        view.start("bash",
                   QStringList{VPN_SOURCE_DIR "/scripts/product-view", "--bundle",
                               bundle.path() + "/VPN by Calvenor.app", "--user",
                               QStringLiteral("%1:%2").arg(kAttacker).arg(kAttackerUid), "--member",
                               kAttacker, "--", QCoreApplication::applicationFilePath()} +
                       arguments.mid(1));
        if (!view.waitForFinished(-1)) {
            return 1;
        }
        return view.exitStatus() == QProcess::NormalExit ? view.exitCode() : 1;
    }
    QCoreApplication app(argc, argv);
    TestServicePrivilege test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_service_privilege.moc"
