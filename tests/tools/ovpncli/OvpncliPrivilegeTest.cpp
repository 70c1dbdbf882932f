// ovpncli as the members of the group calvenor meet it on one machine: two
// normal users reach the installed ovpncli only through the real sudo and
// the product's sudoers rules, against two real openvpn servers that push
// different DNS servers, in a world of its own (privilege-world: private
// network, /run, resolver file and processes). Each case is a user trying
// to harm the other user's tunnel, to leak, or to make root open what the
// user may not.
#include "ConfigCases.h"
#include "DelegatedGroup.h"
#include "OvpncliFixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace ovpnclitest;

namespace {

const QByteArray kDnsA = "10.66.0.1";
const QByteArray kDnsB = "10.77.0.1";
const int kPortA = 31131;
const int kPortB = 31132;
const int kOutsidePort = 31140;
// The server of the IPv6 cases: its port and network 10.8.33.0/24.
const int kPortIPv6 = 31133;
const int kNetIPv6 = 33;

struct TestUser {
    QString name;
    uid_t uid = 0;
    QString dir; // the user's own folder (0700)
};

QByteArray resolvConf() {
    return readAll(QStringLiteral("/etc/resolv.conf"));
}

QByteArray commOf(qint64 pid) {
    return readAll(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed();
}

// The live children of a process, guards included.
QList<qint64> allChildrenOf(qint64 parent) {
    QList<qint64> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        const QByteArray line = readAll(QStringLiteral("/proc/%1/stat").arg(entry));
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (ok && fields.value(1).toLongLong() == parent && alive(pid))
            children << pid;
    }
    return children;
}

// The live processes below pid whose command name is name.
QList<qint64> descendantsNamed(qint64 pid, const QByteArray& name) {
    QList<qint64> found;
    QList<qint64> level = {pid};
    while (!level.isEmpty()) {
        QList<qint64> next;
        for (const qint64 parent : level) {
            for (const qint64 child : allChildrenOf(parent)) {
                if (commOf(child) == name)
                    found << child;
                next << child;
            }
        }
        level = next;
    }
    return found;
}

QList<qint64> processesNamed(const QByteArray& name) {
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && commOf(pid) == name && alive(pid))
            found << pid;
    }
    return found;
}

bool waitUntilNoneNamed(const QByteArray& name) {
    QDeadlineTimer deadline(kWaitMs);
    while (!processesNamed(name).isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    return processesNamed(name).isEmpty();
}

bool writeOwned(const QString& path, const QByteArray& data, uid_t owner) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    file.close();
    const QByteArray native = QFile::encodeName(path);
    return ::chown(native.constData(), owner, owner) == 0 && ::chmod(native.constData(), 0600) == 0;
}

int inotifyEvents(int fd) {
    char buffer[4096] __attribute__((aligned(8)));
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    return n > 0 ? static_cast<int>(n) : 0;
}

// A command of the user: setpriv with the user's ids and groups.
QStringList asUser(const TestUser& user, const QStringList& command) {
    return QStringList{QStringLiteral("--reuid=%1").arg(user.uid),
                       QStringLiteral("--regid=%1").arg(user.uid),
                       QStringLiteral("--init-groups")} +
           command;
}

// One ovpncli run of a user, as the engine starts it: "sudo -n ovpncli CONFIG".
class UserRun {
public:
    ~UserRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }
    void start(const QString& program, const QStringList& arguments) {
        m_process.start(program, arguments);
    }
    bool started() { return m_process.waitForStarted(kWaitMs); }
    // Waits for count occurrences of text on standard output (or error).
    // "CONNECTED\n" is also in "DISCONNECTED\n": count the whole line with its
    // neighbour where both may come.
    bool waitFor(const QByteArray& text, int count = 1, bool onError = false) {
        QDeadlineTimer deadline(kWaitMs);
        const QByteArray& seen = onError ? m_err : m_out;
        while (seen.count(text) < count && !deadline.hasExpired()) {
            if (m_process.state() == QProcess::NotRunning) {
                collect();
                break;
            }
            m_process.waitForReadyRead(100);
            collect();
        }
        return seen.count(text) >= count;
    }
    bool waitForEnd() {
        const bool ended = m_process.waitForFinished(kWaitMs);
        collect();
        return ended;
    }
    qint64 ovpncli() const {
        const QList<qint64> found = descendantsNamed(m_process.processId(), "ovpncli");
        return found.size() == 1 ? found.first() : 0;
    }
    QProcess::ProcessState state() const { return m_process.state(); }
    int exitCode() const {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QByteArray output() {
        collect();
        return m_out;
    }
    QByteArray errors() {
        collect();
        return m_err;
    }

private:
    void collect() {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
    }
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

struct Finished {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// What `ip` prints for the arguments; empty when it fails.
QByteArray ipOutput(const QStringList& arguments) {
    QProcess ip;
    ip.start("ip", arguments);
    if (!ip.waitForFinished(kWaitMs) || ip.exitStatus() != QProcess::NormalExit ||
        ip.exitCode() != 0)
        return QByteArray();
    return ip.readAllStandardOutput();
}

bool runIp(const QStringList& arguments) {
    QProcess ip;
    ip.start("ip", arguments);
    return ip.waitForFinished(kWaitMs) && ip.exitStatus() == QProcess::NormalExit &&
           ip.exitCode() == 0;
}

bool writeSetting(const QString& path, const QByteArray& value) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(value) == value.size();
}

// IPv6 of the world's machine turned off as a user turns it off
// (net.ipv6.conf.all.disable_ipv6), and on again with the LAN's address and
// router, also when a case fails half-way.
class MachineIPv6Off {
public:
    ~MachineIPv6Off() {
        if (m_off)
            turnOn();
    }
    bool turnOff() {
        m_off = true;
        return writeSetting("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1") &&
               readAll("/proc/sys/net/ipv6/conf/default/disable_ipv6").trimmed() == "1";
    }
    bool turnOn() {
        m_off = false;
        const QString device = qEnvironmentVariable("VPN_LAN_DEVICE");
        return writeSetting("/proc/sys/net/ipv6/conf/all/disable_ipv6", "0") &&
               writeSetting("/proc/sys/net/ipv6/conf/default/disable_ipv6", "0") &&
               runIp({"-6", "addr", "replace", qEnvironmentVariable("VPN_LAN_IPV6"), "dev", device,
                      "nodad"}) &&
               runIp({"-6", "route", "replace", "default", "via",
                      qEnvironmentVariable("VPN_LAN_IPV6_ROUTER"), "dev", device});
    }

private:
    bool m_off = false;
};

} // namespace

class OvpncliPrivilegeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void test_sudoRuleGrantsTheClientAndItsStopOnly_data();
    void test_sudoRuleGrantsTheClientAndItsStopOnly();
    void test_anotherUsersStopLeavesTheTunnelUp();
    void test_anotherUsersConnectIsRefusedAndDnsUntouched();
    void test_sameUsersNewRunWaitsForTheEarlierOne();
    void test_dnsStaysOnTheTunnelThroughAServerRestart();
    void test_guardOutlivesTheCallersGroup();
    void test_pinnedBackupIsPutBackAnyway();
    void test_callerFilesAreNeverOpenedAsRoot_data();
    void test_callerFilesAreNeverOpenedAsRoot();
    void test_nulInAPushedDnsValueIsRefused();
    void test_encryptionOffIsRefused_data();
    void test_encryptionOffIsRefused();
    void test_ipv6StaysInsideTheTunnel_data();
    void test_ipv6StaysInsideTheTunnel();
    void test_connectsWhereIPv6IsOff_data();
    void test_connectsWhereIPv6IsOff();

private:
    QString client() const { return m_installed + QStringLiteral("/Contents/Resources/ovpncli"); }
    QString writeConfig(const TestUser& user, const QString& name, int port,
                        const QByteArray& extra = QByteArray(),
                        const QString& credentials = QString());
    void connect(UserRun& run, const TestUser& user, const QString& config);
    void startRun(UserRun& run, const TestUser& user, const QString& config);
    Finished sudoClient(const TestUser& user, const QStringList& arguments);
    Finished stopAs(const TestUser& user) { return sudoClient(user, {QStringLiteral("--stop")}); }
    QList<qint64> clientOpenVpns() const;
    bool tunnelAddress(int net) const;
    QString clientTunnel(int net) const;
    bool ipv4ThroughTunnel(int net) const;
    int probeOutside();

    QTemporaryDir m_work; // the servers' side
    QString m_shared;     // /tmp/ovpncli-privilege.*: what both users and root own
    QString m_installed;
    QString m_pki;
    QByteArray m_original;
    TestUser m_a;
    TestUser m_b;
    std::unique_ptr<TestServer> m_serverA;
    std::unique_ptr<TestServer> m_serverB;
    int m_listener = -1; // on the outside address, in the outside network
};

void OvpncliPrivilegeTest::initTestCase() {
    QVERIFY2(qEnvironmentVariable("VPN_PRIVILEGE_WORLD") == "1",
             "runs only inside tests/tools/ovpncli/privilege-world");
    // Everything below changes only the world's own copies.
    QCOMPARE(readAll("/etc/sudoers.d/calvenor"),
             readAll(QStringLiteral(VPN_SOURCE_DIR "/packaging/sudoers.d/calvenor")));
    bool ownRun = false;
    for (const QByteArray& mount : readAll("/proc/self/mountinfo").split('\n'))
        ownRun = ownRun || mount.split(' ').value(4) == "/run";
    QVERIFY(ownRun);
    QVERIFY(!qEnvironmentVariable("VPN_PRIVATE_RESOLV_CONF_SOURCE").isEmpty());
    m_original = resolvConf();
    QVERIFY(!m_original.isEmpty());
    m_installed = qEnvironmentVariable("VPN_INSTALLED_BUNDLE");
    QVERIFY(QFile::exists(client()));

    const QStringList users = qEnvironmentVariable("VPN_TEST_USERS").split(' ');
    QCOMPARE(users.size(), 2);
    QByteArray shared = "/tmp/ovpncli-privilege.XXXXXX";
    QVERIFY(::mkdtemp(shared.data()));
    m_shared = QString::fromUtf8(shared);
    QCOMPARE(::chmod(shared.constData(), 0711), 0);
    for (TestUser* user : {&m_a, &m_b}) {
        const QString entry = users.at(user == &m_a ? 0 : 1);
        user->name = entry.section(':', 0, 0);
        user->uid = entry.section(':', 1, 1).toUInt();
        QVERIFY(user->uid > 0);
        user->dir = m_shared + '/' + user->name;
        QVERIFY(QDir().mkpath(user->dir));
        const QByteArray dir = QFile::encodeName(user->dir);
        QCOMPARE(::chown(dir.constData(), user->uid, user->uid), 0);
        QCOMPARE(::chmod(dir.constData(), 0700), 0);
        QVERIFY(writeOwned(user->dir + "/auth.txt", kUser + '\n' + kPassword + '\n', user->uid));
    }

    m_pki = m_work.filePath("pki");
    QCOMPARE(QProcess::execute(kSupport + "/make-test-pki", {m_pki}), 0);
    m_serverA = std::make_unique<TestServer>();
    QVERIFY(m_serverA->start(m_work.filePath("server-a"), m_pki, kPortA, "udp", 31,
                             {"--push", "dhcp-option DNS " + kDnsA}));
    m_serverB = std::make_unique<TestServer>();
    QVERIFY(m_serverB->start(m_work.filePath("server-b"), m_pki, kPortB, "udp", 32,
                             {"--push", "dhcp-option DNS " + kDnsB}));

    // A listener outside every tunnel, in the world's second network.
    std::thread([this] {
        const int ns =
            ::open(qPrintable(qEnvironmentVariable("VPN_OUTSIDE_NETNS")), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0)
            return;
        ::close(ns);
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        struct sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(kOutsidePort);
        ::inet_pton(AF_INET6, qPrintable(qEnvironmentVariable("VPN_OUTSIDE_IPV6")),
                    &address.sin6_addr);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, 8) == 0)
            m_listener = fd;
    }).join();
    QVERIFY(m_listener >= 0);
}

void OvpncliPrivilegeTest::cleanup() {
    // Whatever a failed case left running ends here, through the users' own stop.
    for (const TestUser* user : {&m_a, &m_b})
        stopAs(*user);
    QVERIFY(waitUntilNoneNamed("ovpncli"));
    QVERIFY(waitUntilNoneNamed("ovpncli-guard"));
    QVERIFY(clientOpenVpns().isEmpty());
    QCOMPARE(resolvConf(), m_original);
    QVERIFY(!QFile::exists("/run/ovpncli-state/dns-backup"));
    QCOMPARE(QDir("/run/ovpncli-state").entryList({"run-*"}, QDir::Files), QStringList());
    QCOMPARE(privateFolders(), QStringList());
}

QString OvpncliPrivilegeTest::writeConfig(const TestUser& user, const QString& name, int port,
                                          const QByteArray& extra, const QString& credentials) {
    const QString path = user.dir + '/' + name + ".ovpn";
    const QString auth = credentials.isEmpty() ? user.dir + "/auth.txt" : credentials;
    const QByteArray text = "client\ndev tun\nproto udp\nremote 127.0.0.1 " +
                            QByteArray::number(port) +
                            "\nnobind\nremote-cert-tls server\nauth-user-pass " + auth.toUtf8() +
                            "\nverb 3\nserver-poll-timeout 2\nconnect-retry 1 2\n" + extra +
                            "<ca>\n" + readAll(m_pki + "/ca.crt") + "</ca>\n";
    return writeOwned(path, text, user.uid) ? path : QString();
}

void OvpncliPrivilegeTest::startRun(UserRun& run, const TestUser& user, const QString& config) {
    QVERIFY(!config.isEmpty());
    run.start("setpriv", asUser(user, {"sudo", "-n", client(), config}));
    QVERIFY(run.started());
}

void OvpncliPrivilegeTest::connect(UserRun& run, const TestUser& user, const QString& config) {
    startRun(run, user, config);
    QVERIFY2(run.waitFor("CONNECTED\n"), run.errors().constData());
}

Finished OvpncliPrivilegeTest::sudoClient(const TestUser& user, const QStringList& arguments) {
    Finished result;
    QProcess process;
    process.start("setpriv", asUser(user, QStringList{"sudo", "-n", client()} + arguments));
    // A stop waits at most 10 s for the runs it ends.
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished(kWaitMs);
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QList<qint64> OvpncliPrivilegeTest::clientOpenVpns() const {
    QList<qint64> found = openVpnProcesses();
    found.removeAll(m_serverA ? m_serverA->pid() : 0);
    found.removeAll(m_serverB ? m_serverB->pid() : 0);
    return found;
}

// A client's address in the server's network 10.8.net.0/24 (the server has .1).
bool OvpncliPrivilegeTest::tunnelAddress(int net) const {
    QProcess ip;
    ip.start("ip", {"-o", "-4", "addr", "show"});
    ip.waitForFinished(kWaitMs);
    const QByteArray prefix = QStringLiteral(" 10.8.%1.").arg(net).toLatin1();
    const QByteArray addresses = ip.readAllStandardOutput();
    return addresses.count(prefix) > addresses.count(prefix + "1/");
}

// The device of the client's address in 10.8.net.0/24; empty when none.
QString OvpncliPrivilegeTest::clientTunnel(int net) const {
    const QByteArray prefix = QStringLiteral("10.8.%1.").arg(net).toLatin1();
    for (const QByteArray& line : ipOutput({"-o", "-4", "addr", "show"}).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QByteArray address = fields.value(3);
        if (fields.value(2) == "inet" && address.startsWith(prefix) &&
            !address.startsWith(prefix + "1/"))
            return QString::fromLatin1(fields.value(1));
    }
    return QString();
}

// openvpn's routes of both halves of the IPv4 address space lead to the
// server 10.8.net.1. (Which device they take is the world's matter: the
// server's own tunnel is on this machine too.)
bool OvpncliPrivilegeTest::ipv4ThroughTunnel(int net) const {
    const QByteArray server = QStringLiteral(" via 10.8.%1.1 ").arg(net).toLatin1();
    return ipOutput({"-4", "route", "show", "exact", "0.0.0.0/1"}).contains(server) &&
           ipOutput({"-4", "route", "show", "exact", "128.0.0.0/1"}).contains(server);
}

// A TCP connection to the outside address: 0 once it is made (and taken by
// the listener), else the error that ended it (-1: no answer in time).
int OvpncliPrivilegeTest::probeOutside() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(kOutsidePort);
    ::inet_pton(AF_INET6, qPrintable(qEnvironmentVariable("VPN_OUTSIDE_IPV6")), &address.sin6_addr);
    int result = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        result = 0;
    } else if (errno != EINPROGRESS) {
        result = errno;
    } else {
        struct pollfd pfd = {fd, POLLOUT, 0};
        if (::poll(&pfd, 1, kWaitMs / 3) > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            result = error;
        }
    }
    ::close(fd);
    if (result == 0) {
        struct pollfd pfd = {m_listener, POLLIN, 0};
        if (::poll(&pfd, 1, kWaitMs) > 0) {
            const int taken = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (taken >= 0)
                ::close(taken);
        }
    }
    return result;
}

void OvpncliPrivilegeTest::test_sudoRuleGrantsTheClientAndItsStopOnly_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("allowed");
    const QString installed = qEnvironmentVariable("VPN_INSTALLED_BUNDLE") +
                              QStringLiteral("/Contents/Resources/ovpncli");
    QTest::newRow("the client") << QStringList{installed, "/tmp/x.ovpn"} << true;
    QTest::newRow("its stop") << QStringList{installed, "--stop"} << true;
    QTest::newRow("pkill of every ovpncli")
        << QStringList{"/usr/bin/pkill", "-x", "ovpncli"} << false;
    QTest::newRow("another program") << QStringList{"/usr/sbin/openvpn", "--version"} << false;
}

void OvpncliPrivilegeTest::test_sudoRuleGrantsTheClientAndItsStopOnly() {
    QFETCH(QStringList, command);
    QFETCH(bool, allowed);
    QProcess sudo;
    sudo.start("setpriv", asUser(m_a, QStringList{"sudo", "-n", "-l"} + command));
    QVERIFY(sudo.waitForFinished(kWaitMs));
    QCOMPARE(sudo.exitCode() == 0, allowed);
}

void OvpncliPrivilegeTest::test_anotherUsersStopLeavesTheTunnelUp() {
    UserRun a;
    connect(a, m_a, writeConfig(m_a, "a", kPortA));
    const QByteArray during = resolvConf();
    QVERIFY2(during.contains("\nnameserver " + kDnsA + '\n'), during.constData());
    const qint64 ovpncli = a.ovpncli();
    QVERIFY(ovpncli > 0);
    const QList<qint64> openvpn = descendantsNamed(ovpncli, "openvpn");
    QCOMPARE(openvpn.size(), 1);

    // B has no run: B's stop succeeds and ends nothing.
    const Finished stopB = stopAs(m_b);
    QCOMPARE(stopB.code, 0);
    QCOMPARE(stopB.err, QByteArray());
    QCOMPARE(a.state(), QProcess::Running);
    QVERIFY(alive(openvpn.first()));
    QVERIFY(tunnelAddress(31));
    QCOMPARE(resolvConf(), during);
    QCOMPARE(a.output(), QByteArray("CONNECTED\n"));

    // A's own stop ends A's run, and returns once it has ended.
    const Finished stopA = stopAs(m_a);
    QCOMPARE(stopA.code, 0);
    QVERIFY(!alive(ovpncli));
    QVERIFY(a.waitForEnd());
    QCOMPARE(a.output(), QByteArray("CONNECTED\nExiting due to signal\n"));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(resolvConf(), m_original);
}

void OvpncliPrivilegeTest::test_anotherUsersConnectIsRefusedAndDnsUntouched() {
    UserRun a;
    connect(a, m_a, writeConfig(m_a, "a", kPortA));
    const QByteArray during = resolvConf();

    UserRun b;
    startRun(b, m_b, writeConfig(m_b, "b", kPortB));
    QVERIFY(b.waitForEnd());
    QCOMPARE(b.exitCode(), 1);
    QCOMPARE(b.output(), QByteArray());
    QCOMPARE(b.errors(), QByteArray("ovpncli: files read\n"
                                    "ovpncli: run refused: another user's VPN connection is up\n"));
    // A's tunnel and DNS are as they were; B started no openvpn.
    QCOMPARE(resolvConf(), during);
    QCOMPARE(a.state(), QProcess::Running);
    QCOMPARE(clientOpenVpns().size(), 1);
    QVERIFY(!tunnelAddress(32));

    // Once A is gone, the machine's own DNS is back, and B may connect.
    QCOMPARE(stopAs(m_a).code, 0);
    QVERIFY(a.waitForEnd());
    QCOMPARE(resolvConf(), m_original);
    UserRun b2;
    connect(b2, m_b, writeConfig(m_b, "b", kPortB));
    QVERIFY(resolvConf().contains("\nnameserver " + kDnsB + '\n'));
    QVERIFY(!resolvConf().contains(kDnsA));
    QCOMPARE(stopAs(m_b).code, 0);
    QVERIFY(b2.waitForEnd());
    QCOMPARE(resolvConf(), m_original);
}

void OvpncliPrivilegeTest::test_sameUsersNewRunWaitsForTheEarlierOne() {
    UserRun first;
    connect(first, m_a, writeConfig(m_a, "a", kPortA));
    // A new run of the same user (a country switch) waits for the first's end.
    UserRun second;
    startRun(second, m_a, writeConfig(m_a, "b", kPortB));
    QVERIFY(second.waitFor("ovpncli: files read\n", 1, true));
    QVERIFY(second.ovpncli() > 0);
    QCOMPARE(descendantsNamed(second.ovpncli(), "openvpn"), QList<qint64>());
    QCOMPARE(second.output(), QByteArray());

    // The engine ends the first run's process: the second one goes on.
    QCOMPARE(::kill(static_cast<pid_t>(first.ovpncli()), SIGTERM), 0);
    QVERIFY(first.waitForEnd());
    QCOMPARE(first.output(), QByteArray("CONNECTED\nExiting due to signal\n"));
    QVERIFY2(second.waitFor("CONNECTED\n"), second.errors().constData());
    QVERIFY(resolvConf().contains("\nnameserver " + kDnsB + '\n'));

    // The user's stop ends a waiting run as well as the running one.
    UserRun third;
    startRun(third, m_a, writeConfig(m_a, "a", kPortA));
    QVERIFY(third.waitFor("ovpncli: files read\n", 1, true));
    QCOMPARE(stopAs(m_a).code, 0);
    QVERIFY(second.waitForEnd());
    QVERIFY(third.waitForEnd());
    QCOMPARE(second.output(), QByteArray("CONNECTED\nExiting due to signal\n"));
    QCOMPARE(third.output(), QByteArray("Exiting due to signal\n"));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(resolvConf(), m_original);
}

// openvpn keeps the tunnel's routes while it reconnects (persist-tun): names
// must not go to the LAN's server meanwhile.
void OvpncliPrivilegeTest::test_dnsStaysOnTheTunnelThroughAServerRestart() {
    UserRun a;
    connect(a, m_a, writeConfig(m_a, "persist", kPortA, "persist-tun\n"));
    const QByteArray during = resolvConf();
    QVERIFY(during.contains(kDnsA));

    m_serverA->stop();
    QVERIFY(a.waitFor("DISCONNECTED\n"));
    QCOMPARE(resolvConf(), during);
    m_serverA = std::make_unique<TestServer>();
    QVERIFY(m_serverA->start(m_work.filePath("server-a"), m_pki, kPortA, "udp", 31,
                             {"--push", "dhcp-option DNS " + kDnsA}));
    QVERIFY(a.waitFor("DISCONNECTED\nCONNECTED\n"));
    QCOMPARE(a.output(), QByteArray("CONNECTED\nDISCONNECTED\nCONNECTED\n"));
    QCOMPARE(resolvConf(), during);

    QCOMPARE(stopAs(m_a).code, 0);
    QVERIFY(a.waitForEnd());
    QCOMPARE(resolvConf(), m_original);
}

// A's ovpncli and its guard are killed, which leaves A's DNS in place and a
// backup naming A's ovpncli. B then holds a process named "ovpncli" with
// that very process id: the backup is put back all the same.
// A's login shell runs in a control group delegated to A, with a low
// open-files limit, and starts the tunnel through sudo, which keeps both. The
// cleanup guard leaves them: it runs in a group only root may write, with
// the system's limits, so when A writes cgroup.kill of the group (as a
// logout ends a session), ovpncli and its openvpn end but the guard puts the
// machine's DNS settings back.
void OvpncliPrivilegeTest::test_guardOutlivesTheCallersGroup() {
    DelegatedGroup group;
    QString why;
    if (!group.create(m_a.uid, &why))
        QSKIP(qPrintable("the user's control group: " + why));
    const QString config = writeConfig(m_a, "grouped", kPortA);
    UserRun run;
    const QStringList command =
        group.command(QStringList{"setpriv"} + asUser(m_a, {"sudo", "-n", client(), config}), 256);
    run.start(command.front(), command.mid(1));
    QVERIFY(run.started());
    QVERIFY2(run.waitFor("CONNECTED\n"), run.errors().constData());
    QVERIFY(resolvConf().contains("\nnameserver " + kDnsA + '\n'));
    const qint64 ovpncli = run.ovpncli();
    QVERIFY(ovpncli > 0);
    QCOMPARE(DelegatedGroup::unifiedGroupOf(ovpncli),
             group.path().mid(group.unifiedMount().size()));
    QVERIFY(DelegatedGroup::limitOf(ovpncli, "Max open files") !=
            DelegatedGroup::limitOf(1, "Max open files"));
    const QList<qint64> guards = processesNamed("ovpncli-guard");
    QCOMPARE(guards.size(), 1);
    const qint64 guard = guards.first();

    // Where the guard runs: only root may write its groups; the system's limits.
    const QString own = DelegatedGroup::unifiedGroupOf(guard);
    QCOMPARE(own, QString("/calvenor-system"));
    for (const char* file : {"", "/cgroup.procs", "/cgroup.kill", "/cgroup.freeze"})
        QVERIFY2(!DelegatedGroup::userCanWrite(m_a.uid, group.unifiedMount() + own + file), file);
    if (!DelegatedGroup::freezerMount().isEmpty())
        QCOMPARE(DelegatedGroup::freezerGroupOf(guard), QString("/"));
    QCOMPARE(DelegatedGroup::limitOf(guard, "Max open files"),
             DelegatedGroup::limitOf(1, "Max open files"));
    QCOMPARE(run.errors(), QByteArray("ovpncli: files read\n"));

    QVERIFY(group.killAsUser());
    QVERIFY(run.waitForEnd());
    QVERIFY(!alive(ovpncli));
    // The guard puts the DNS settings back and ends.
    QTRY_COMPARE_WITH_TIMEOUT(resolvConf(), m_original, kWaitMs);
    QVERIFY(waitUntilNoneNamed("ovpncli-guard"));
}

void OvpncliPrivilegeTest::test_pinnedBackupIsPutBackAnyway() {
    UserRun a;
    connect(a, m_a, writeConfig(m_a, "a", kPortA));
    const QByteArray during = resolvConf();
    const qint64 ovpncli = a.ovpncli();
    QVERIFY(ovpncli > 0);
    const QList<qint64> guard = descendantsNamed(ovpncli, "ovpncli-guard");
    const QList<qint64> openvpn = descendantsNamed(ovpncli, "openvpn");
    QCOMPARE(guard.size(), 1);
    QCOMPARE(openvpn.size(), 1);
    QCOMPARE(::kill(static_cast<pid_t>(guard.first()), SIGKILL), 0);
    QVERIFY(waitUntilEnded(guard.first()));
    QCOMPARE(::kill(static_cast<pid_t>(ovpncli), SIGKILL), 0);
    QVERIFY(a.waitForEnd());
    QVERIFY(waitUntilEnded(openvpn.first()));
    QCOMPARE(resolvConf(), during);
    QVERIFY(readAll("/run/ovpncli-state/dns-backup")
                .contains("owner " + QByteArray::number(ovpncli) + '\n'));

    // B's own program named "ovpncli", started with that process id.
    const QString pinned = m_b.dir + "/ovpncli";
    QVERIFY(QFile::copy("/bin/sleep", pinned));
    QCOMPARE(::chown(QFile::encodeName(pinned).constData(), m_b.uid, m_b.uid), 0);
    QCOMPARE(::chmod(QFile::encodeName(pinned).constData(), 0755), 0);
    QProcess holder;
    for (int attempt = 0; attempt < 50 && holder.processId() != ovpncli; ++attempt) {
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            holder.waitForFinished(kWaitMs);
        }
        QFile last("/proc/sys/kernel/ns_last_pid");
        QVERIFY(last.open(QIODevice::WriteOnly));
        last.write(QByteArray::number(ovpncli - 1));
        last.close();
        holder.start("setpriv", asUser(m_b, {pinned, "600"}));
        QVERIFY(holder.waitForStarted(kWaitMs));
    }
    QCOMPARE(holder.processId(), ovpncli);
    QTRY_COMPARE_WITH_TIMEOUT(commOf(ovpncli), QByteArray("ovpncli"), kWaitMs);

    UserRun b;
    connect(b, m_b, writeConfig(m_b, "b", kPortB));
    QVERIFY2(b.errors().contains("ovpncli: DNS settings left by an earlier run were put back\n"),
             b.errors().constData());
    QVERIFY(resolvConf().contains("\nnameserver " + kDnsB + '\n'));
    QVERIFY(!resolvConf().contains(kDnsA));
    QCOMPARE(stopAs(m_b).code, 0);
    QVERIFY(b.waitForEnd());
    // The machine's own, not A's.
    QCOMPARE(resolvConf(), m_original);
    QCOMPARE(holder.state(), QProcess::Running);
    holder.kill();
    QVERIFY(holder.waitForFinished(kWaitMs));
}

void OvpncliPrivilegeTest::test_callerFilesAreNeverOpenedAsRoot_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("asConfiguration");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("credentials: a FIFO of root")
        << "root fifo" << false << QByteArray("is not a regular file");
    QTest::newRow("credentials: a FIFO of the user")
        << "user fifo" << false << QByteArray("is not a regular file");
    QTest::newRow("credentials: a device node of the user")
        << "user device" << false << QByteArray("is not a regular file");
    QTest::newRow("credentials: a device node of root")
        << "root device" << false << QByteArray("is not a regular file");
    QTest::newRow("credentials: the user's file in a folder the user cannot enter")
        << "closed folder" << false << QByteArray("Permission denied");
    QTest::newRow("credentials: the same through /proc/1/root")
        << "proc root" << false << QByteArray("Permission denied");
    QTest::newRow("credentials: a link to the user's own file")
        << "link" << false << QByteArray("is not a regular file");
    QTest::newRow("configuration: a FIFO of root")
        << "root fifo" << true << QByteArray("is not a regular file");
    QTest::newRow("configuration: a device node of the user")
        << "user device" << true << QByteArray("is not a regular file");
    QTest::newRow("configuration: the user's file in a folder the user cannot enter")
        << "closed folder" << true << QByteArray("Permission denied");
}

// The user names things root could open but the user may not read: nothing
// is opened at all (no open of them is seen, not even for a moment).
void OvpncliPrivilegeTest::test_callerFilesAreNeverOpenedAsRoot() {
    QFETCH(QString, kind);
    QFETCH(bool, asConfiguration);
    QFETCH(QByteArray, error);
    QTemporaryDir rootSide(m_shared + "/root-XXXXXX"); // root's, others may enter
    QCOMPARE(::chmod(QFile::encodeName(rootSide.path()).constData(), 0755), 0);
    const QString closed = rootSide.filePath("closed");
    QVERIFY(QDir().mkpath(closed));
    QCOMPARE(::chmod(QFile::encodeName(closed).constData(), 0700), 0);

    const QByteArray content =
        asConfiguration ? readAll(writeConfig(m_a, "a", kPortA)) : kUser + '\n' + kPassword + '\n';
    QString named;   // what the user names
    QString watched; // the thing itself
    const auto node = [](const QString& path, mode_t type, uid_t owner) {
        const QByteArray native = QFile::encodeName(path);
        return ::mknod(native.constData(), type | 0600, type == S_IFCHR ? makedev(1, 3) : 0) == 0 &&
               ::chown(native.constData(), owner, owner) == 0;
    };
    if (kind == "root fifo") {
        named = watched = rootSide.filePath("fifo");
        QVERIFY(node(named, S_IFIFO, 0));
        QCOMPARE(::chmod(QFile::encodeName(named).constData(), 0666), 0);
    } else if (kind == "user fifo") {
        named = watched = m_a.dir + "/fifo";
        QVERIFY(node(named, S_IFIFO, m_a.uid));
    } else if (kind == "user device") {
        named = watched = m_a.dir + "/device";
        QVERIFY(node(named, S_IFCHR, m_a.uid));
    } else if (kind == "root device") {
        named = watched = rootSide.filePath("device");
        QVERIFY(node(named, S_IFCHR, 0));
        QCOMPARE(::chmod(QFile::encodeName(named).constData(), 0666), 0);
    } else if (kind == "closed folder" || kind == "proc root") {
        watched = closed + "/file";
        QVERIFY(writeOwned(watched, content, m_a.uid));
        named = kind == "closed folder" ? watched : "/proc/1/root" + watched;
    } else if (kind == "link") {
        watched = m_a.dir + "/target";
        QVERIFY(writeOwned(watched, content, m_a.uid));
        named = m_a.dir + "/link";
        QVERIFY(QFile::link(watched, named));
        QCOMPARE(::lchown(QFile::encodeName(named).constData(), m_a.uid, m_a.uid), 0);
    }
    const QString config =
        asConfiguration ? named : writeConfig(m_a, "named", kPortA, QByteArray(), named);

    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(events >= 0);
    QVERIFY(::inotify_add_watch(events, QFile::encodeName(watched).constData(),
                                IN_OPEN | IN_ACCESS | IN_MODIFY) >= 0);
    UserRun a;
    startRun(a, m_a, config);
    QVERIFY(a.waitForEnd());
    QCOMPARE(a.exitCode(), 2);
    QCOMPARE(a.output(), QByteArray());
    const QByteArray last = a.errors().trimmed().split('\n').last();
    const QByteArray refused =
        asConfiguration ? "ovpncli: configuration refused: " : "ovpncli: credentials refused: ";
    QVERIFY2(last.startsWith(refused) && last.contains(error), a.errors().constData());
    QVERIFY(!a.errors().contains(kPassword));
    QCOMPARE(inotifyEvents(events), 0);
    QVERIFY(clientOpenVpns().isEmpty());

    // A real open of it is seen: the watch itself works.
    const int opened = ::open(QFile::encodeName(watched).constData(),
                              O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    QVERIFY(opened >= 0);
    ::close(opened);
    QVERIFY(inotifyEvents(events) > 0);
    ::close(events);
    QFile::remove(named);
    QFile::remove(watched);
}

// A pushed value holding NUL and a line of its own reaches ovpncli only from
// a peer on its management socket: openvpn itself never passes one. The
// world's openvpn is replaced by such a peer for this one run.
void OvpncliPrivilegeTest::test_nulInAPushedDnsValueIsRefused() {
    UserRun a;
    a.start("unshare", {"--mount", "--propagation", "private", "sh", "-c",
                        "mount --bind \"$0\" /usr/sbin/openvpn && exec setpriv --reuid=\"$1\" "
                        "--regid=\"$1\" --init-groups sudo -n \"$2\" \"$3\"",
                        QStringLiteral(OVPNCLI_MANAGEMENT_PEER), QString::number(m_a.uid), client(),
                        writeConfig(m_a, "a", kPortA)});
    QVERIFY(a.started());
    QVERIFY2(a.waitFor("CONNECTED\n"), a.errors().constData());
    QVERIFY2(a.errors().contains(
                 "ovpncli: openvpn management: a line with a control character was dropped\n"),
             a.errors().constData());
    const QByteArray during = resolvConf();
    QVERIFY2(during.contains("\nnameserver 10.9.9.9\n"), during.constData());
    QVERIFY(!during.contains("6.6.6.6"));
    QVERIFY(!during.contains("corp.example"));
    QVERIFY(!during.contains('\0'));
    QCOMPARE(stopAs(m_a).code, 0);
    QVERIFY(a.waitForEnd());
    QCOMPARE(a.output(), QByteArray("CONNECTED\nExiting due to signal\n"));
    QCOMPARE(resolvConf(), m_original);
}

void OvpncliPrivilegeTest::test_encryptionOffIsRefused_data() {
    QTest::addColumn<QByteArray>("line");
    for (const auto& row : encryptionOffDirectives())
        QTest::newRow(row.first) << row.second;
}

void OvpncliPrivilegeTest::test_encryptionOffIsRefused() {
    QFETCH(QByteArray, line);
    UserRun a;
    startRun(a, m_a, writeConfig(m_a, "off", kPortA, line + '\n'));
    QVERIFY(a.waitForEnd());
    QCOMPARE(a.exitCode(), 2);
    QCOMPARE(a.output(), QByteArray());
    const QByteArray name = line.split(' ').first();
    QCOMPARE(a.errors(),
             "ovpncli: files read\novpncli: configuration refused: line 11: directive \"" + name +
                 "\" turns " + (name == "auth" ? "authentication" : "encryption") + " off\n");
    QVERIFY(clientOpenVpns().isEmpty());
}

// Configurations without IPv6 of their own (the provider's have no redirect
// either: its servers push it), on a machine with an IPv6 route beside the
// tunnel.
void OvpncliPrivilegeTest::test_ipv6StaysInsideTheTunnel_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QStringList>("server"); // options of the server
    QTest::addColumn<bool>("ipv4Redirected");
    const QStringList pushed = {"--push", "redirect-gateway def1"};
    QTest::newRow("redirect in the configuration")
        << QByteArray("redirect-gateway def1\n") << QStringList() << true;
    QTest::newRow("redirect pushed by the server") << QByteArray() << pushed << true;
    QTest::newRow("the server pushes IPv6 of its own")
        << QByteArray()
        << pushed + QStringList{"--server-ipv6", "fd00:33::/64", "--push", "route-ipv6 2000::/3"}
        << true;
    QTest::newRow("IPv4 not redirected at all") << QByteArray() << QStringList() << false;
}

void OvpncliPrivilegeTest::test_ipv6StaysInsideTheTunnel() {
    QFETCH(QByteArray, config);
    QFETCH(QStringList, server);
    QFETCH(bool, ipv4Redirected);
    TestServer own;
    QVERIFY(own.start(m_work.filePath("server-ipv6"), m_pki, kPortIPv6, "udp", kNetIPv6, server));
    QCOMPARE(probeOutside(), 0);

    UserRun a;
    connect(a, m_a, writeConfig(m_a, "ipv6", kPortIPv6, config));
    QCOMPARE(ipv4ThroughTunnel(kNetIPv6), ipv4Redirected);
    // Whatever the server pushes, the tunnel takes no IPv6 address of it.
    const QString tunnel = clientTunnel(kNetIPv6);
    QVERIFY(!tunnel.isEmpty());
    QCOMPARE(ipOutput({"-6", "addr", "show", "dev", tunnel, "scope", "global"}), QByteArray());
    const int blocked = probeOutside();
    QVERIFY2(blocked != 0, "an IPv6 connection left beside the tunnel");
    struct pollfd pending = {m_listener, POLLIN, 0};
    QCOMPARE(::poll(&pending, 1, 0), 0); // nothing came through

    QCOMPARE(stopAs(m_a).code, 0);
    QVERIFY(a.waitForEnd());
    QCOMPARE(a.output(), QByteArray("CONNECTED\nExiting due to signal\n"));
    QCOMPARE(probeOutside(), 0);
}

// Users who turned IPv6 off still connect: the tunnel is given no IPv6
// address, which openvpn could not set there and would end on.
void OvpncliPrivilegeTest::test_connectsWhereIPv6IsOff_data() {
    test_ipv6StaysInsideTheTunnel_data();
}

void OvpncliPrivilegeTest::test_connectsWhereIPv6IsOff() {
    QFETCH(QByteArray, config);
    QFETCH(QStringList, server);
    QFETCH(bool, ipv4Redirected);
    TestServer own;
    QVERIFY(own.start(m_work.filePath("server-ipv6"), m_pki, kPortIPv6, "udp", kNetIPv6, server));
    MachineIPv6Off off;
    QVERIFY(off.turnOff());

    UserRun a;
    connect(a, m_a, writeConfig(m_a, "ipv6", kPortIPv6, config));
    QCOMPARE(ipv4ThroughTunnel(kNetIPv6), ipv4Redirected);
    QVERIFY(probeOutside() != 0);
    QCOMPARE(stopAs(m_a).code, 0);
    QVERIFY(a.waitForEnd());
    QCOMPARE(a.output(), QByteArray("CONNECTED\nExiting due to signal\n"));

    QVERIFY(off.turnOn());
    QCOMPARE(probeOutside(), 0);
}

QTEST_GUILESS_MAIN(OvpncliPrivilegeTest)
#include "OvpncliPrivilegeTest.moc"
