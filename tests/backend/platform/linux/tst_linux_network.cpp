// The Linux form of the network platform on real devices and routes, in a
// network of its own (linux-net-env): a veth zmr0 10.99.0.2/24 with its
// router 10.99.0.1, a private /etc/resolv.conf and /etc/hosts, a private /run
// and /var/lib/dhcp, and a normal user of its own. Run as
// `tst_linux_network --renew-dhcp IF`, it is the service's side of the DHCP
// repair instead (see restartedDhclientLeavesTheCallersGroups).
#include "CoreWlan.h"
#include "DelegatedGroup.h"
#include "LinuxNetworkSetup.h"
#include "LinuxRoutes.h"
#include "LinuxSystemConfiguration.h"
#include "LinuxTool.h"
#include "NetlinkMonitor.h"
#include "NetworkCtl.h"
#include "ProcessIdentity.h"
#include "ResolvConf.h"
#include "RoutingTable.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <linux/magic.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 20000;

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool ip(const QString& arguments) {
    return run("ip", arguments.split(' '));
}

// "gateway dev metric" of each default route, in use first.
QStringList defaults() {
    QList<platform::DefaultRoute> routes;
    platform::LinuxRoutes().defaultRoutes(&routes);
    QStringList texts;
    for (const platform::DefaultRoute& route : routes) {
        texts
            << QStringLiteral("%1 %2 %3").arg(route.gateway, route.interfaceName).arg(route.metric);
    }
    return texts;
}

// A tun device held open, so that it has a carrier as openvpn's has; it goes
// when the descriptor is closed.
int openTun(const char* name) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    struct ifreq request;
    std::memset(&request, 0, sizeof(request));
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (fd >= 0 && ::ioctl(fd, TUNSETIFF, &request) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The interface of the DHCP tests: a veth whose far end nobody answers on.
const char kDhcpInterface[] = "zmrd0";
const char kDhcpPidFile[] = "/run/dhclient.zmrd0.pid";
const char kDhcpLeaseFile[] = "/var/lib/dhcp/dhclient.zmrd0.leases";

int openPidfd(qint64 pid) {
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

// The process of the pidfd has ended within the time.
bool endedWithin(int pidfd, int timeoutMs) {
    struct pollfd watch {
        pidfd, POLLIN, 0
    };
    return ::poll(&watch, 1, timeoutMs) == 1;
}

// The signals sent to the process and not yet taken (it blocks them all).
QByteArray pendingSignals(qint64 pid) {
    QByteArray pending;
    for (const QByteArray& line : readFile(QString("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:")) {
            pending += line.simplified() + ' ';
        }
    }
    return pending;
}

bool isTmpfs(const char* path) {
    struct statfs filesystem {};
    return ::statfs(path, &filesystem) == 0 && filesystem.f_type == TMPFS_MAGIC;
}

// Name, size, inode and change times of the folder and each of its entries.
QStringList snapshot(const QString& folder) {
    QStringList entries{"."};
    entries += QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                      QDir::System);
    QStringList seen;
    for (const QString& name : entries) {
        struct stat status {};
        if (::lstat(QFile::encodeName(folder + '/' + name).constData(), &status) != 0) {
            seen << name + " gone";
            continue;
        }
        seen << QString("%1 %2 %3 %4.%5 %6.%7")
                    .arg(name)
                    .arg(status.st_size)
                    .arg(status.st_ino)
                    .arg(status.st_mtim.tv_sec)
                    .arg(status.st_mtim.tv_nsec)
                    .arg(status.st_ctim.tv_sec)
                    .arg(status.st_ctim.tv_nsec);
    }
    return seen;
}

qint64 pidIn(const char* pidFile) {
    bool ok = false;
    const qint64 pid = readFile(pidFile).trimmed().toLongLong(&ok);
    return ok ? pid : 0;
}

// The normal user of linux-net-env ("NAME:UID").
QString testUid() {
    return qEnvironmentVariable("LINUX_NET_ENV_USER").section(':', 1);
}

// Starts the system's dhclient for the DHCP interface as root, with its files
// in the DHCP folders; its process id, or 0.
qint64 startSystemDhclient(const QString& dhclient) {
    if (!run(dhclient, {"-nw", "-pf", kDhcpPidFile, "-lf", kDhcpLeaseFile, kDhcpInterface})) {
        return 0;
    }
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        const qint64 pid = pidIn(kDhcpPidFile);
        if (pid > 0 &&
            QFileInfo(platform::linuxnet::commandLineOf(pid).value(0)).fileName() == "dhclient") {
            return pid;
        }
        QThread::msleep(20);
    }
    return 0;
}

} // namespace

class TestLinuxNetwork : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void readsTheRealNetwork();
    void watchSeesDefaultRouteChangesOnly();
    void lostDefaultRouteIsRestoredThroughTheRouter();
    void vpnDefaultRouteIsPutBackAfterAChange();
    void reachabilityFollowsTheKernel();
    void dnsRepairRewritesTheResolverFile();
    void noWifiAndNoDhcpClientHere();
    void interfaceNamesThatAreOptionsAreRefused();
    void foreignDhclientIsLeftAlone_data();
    void foreignDhclientIsLeftAlone();
    void systemDhclientIsRenewed();
    void restartedDhclientLeavesTheCallersGroups();

private:
    // The veth zmrd0 (an earlier lease's address on it), a root-owned folder that stands in for
    // /etc, and in it the pid file of a root process the attacks aim at: that process blocks every
    // signal it can, so one sent to it stays pending where the test sees it.
    bool prepareTargets();
    // A process named dhclient for zmrd0 whose pid and lease files are in that
    // folder, run by the normal test user or, as a copy of bash, by root.
    bool startForeignDhclient(bool asUser);

    int tun_ = -1;
    std::unique_ptr<QTemporaryDir> scratch_;
    QString etc_;
    QProcess victim_;
    QProcess foreign_;
    qint64 systemDhclientPid_ = 0;
};

void TestLinuxNetwork::initTestCase() {
    if (defaults() != QStringList{"10.99.0.1 zmr0 0"}) {
        QSKIP("needs linux-net-env");
    }
}

void TestLinuxNetwork::cleanup() {
    RoutingTable::instance()->stopWatching();
    RoutingTable::instance()->deinit();
    ip("link set zmr1 up");
    ip("route replace default via 10.99.0.1 dev zmr0");
    if (tun_ >= 0) {
        ::close(tun_);
        tun_ = -1;
    }
    for (QProcess* process : {&foreign_, &victim_}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(kWaitMs);
        }
    }
    if (systemDhclientPid_ > 0) {
        const int pidfd = openPidfd(systemDhclientPid_);
        if (pidfd >= 0) {
            ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
            QVERIFY(endedWithin(pidfd, kWaitMs));
            ::close(pidfd);
        }
        systemDhclientPid_ = 0;
    }
    run("ip", {"link", "del", kDhcpInterface});
    scratch_.reset();
    QCOMPARE(defaults(), QStringList{"10.99.0.1 zmr0 0"});
}

bool TestLinuxNetwork::prepareTargets() {
    scratch_ = std::make_unique<QTemporaryDir>();
    etc_ = scratch_->path() + "/etc";
    if (!scratch_->isValid() || !QDir().mkdir(etc_) ||
        ::chmod(QFile::encodeName(etc_).constData(), 0755) != 0) {
        return false;
    }
    victim_.start("python3", {"-c", "import signal, sys\n"
                                    "signal.pthread_sigmask(signal.SIG_BLOCK, "
                                    "signal.valid_signals())\n"
                                    "print('ready', flush=True)\n"
                                    "sys.stdin.read()\n"});
    if (!victim_.waitForStarted(kWaitMs)) {
        return false;
    }
    while (!victim_.canReadLine() && victim_.waitForReadyRead(kWaitMs)) {
    }
    return victim_.readLine() == "ready\n" &&
           writeFile(etc_ + "/victim.pid", QByteArray::number(victim_.processId()) + "\n") &&
           ip(QString("link add %1 type veth peer name zmrd1").arg(kDhcpInterface)) &&
           ip(QString("addr add 10.97.0.2/24 dev %1").arg(kDhcpInterface));
}

bool TestLinuxNetwork::startForeignDhclient(bool asUser) {
    const QStringList tail{"-pf", etc_ + "/victim.pid", "-lf", etc_ + "/ld.so.preload",
                           kDhcpInterface};
    foreign_.setWorkingDirectory("/");
    if (asUser) {
        foreign_.start("setpriv",
                       QStringList{"--reuid=" + testUid(), "--regid=" + testUid(), "--clear-groups",
                                   "bash", "-c", "exec -a dhclient bash -c 'read -r _' \"$@\"",
                                   "foreign"} +
                           tail);
    } else {
        const QString copy = scratch_->path() + "/bin/dhclient";
        if (!QDir().mkpath(scratch_->path() + "/bin") || !QFile::copy("/bin/bash", copy)) {
            return false;
        }
        foreign_.start(copy, QStringList{"-c", "read -r _"} + tail);
    }
    if (!foreign_.waitForStarted(kWaitMs)) {
        return false;
    }
    const qint64 pid = foreign_.processId();
    // Once setpriv and bash have run into it.
    return QTest::qWaitFor(
        [pid] {
            const QStringList arguments = platform::linuxnet::commandLineOf(pid);
            return QFileInfo(arguments.value(0)).fileName() == "dhclient" &&
                   arguments.endsWith(kDhcpInterface);
        },
        kWaitMs);
}

void TestLinuxNetwork::readsTheRealNetwork() {
    QCOMPARE(NetworkCtl::getDefaultNetworkInterface(), QString("zmr0"));
    QCOMPARE(NetworkCtl::getPrimaryService(), QString("zmr0"));
    QCOMPARE(NetworkCtl::getTcpIpConfigMethod(), QString("Manual"));
    QCOMPARE(NetworkCtl::getStaticRouter(), QString("10.99.0.1"));
    QVERIFY(NetworkCtl::isConnectionEnabled());
    QVERIFY(NetworkCtl::isConnectionSecured());
    QVERIFY(NetworkCtl::isInternetConnectionExisted());
    QCOMPARE(NetworkCtl::typeOfNetworkConnectionReadable(), QString("Wired connection"));
    QString gateway;
    QVERIFY(RoutingTable::FindDefaultRoute(gateway, QString()));
    QCOMPARE(gateway, QString("10.99.0.1"));
    QVERIFY(!RoutingTable::isRoutingTableCrashed());

    // The routing socket's answer is what ip tells.
    QVERIFY(ip("route add 192.0.2.0/24 via 10.99.0.1 dev zmr0 metric 5"));
    QProcess shown;
    shown.start("ip", {"-json", "-4", "route", "show", "table", "main"});
    QVERIFY(shown.waitForFinished(10000));
    const QJsonArray fromIp = QJsonDocument::fromJson(shown.readAllStandardOutput()).array();
    QList<platform::linuxnet::IpRoute> fromKernel;
    QVERIFY(platform::linuxnet::dumpRoutes(&fromKernel, 3000));
    QCOMPARE(fromKernel.size(), fromIp.size());
    for (int i = 0; i < fromIp.size(); ++i) {
        const QJsonObject told = fromIp.at(i).toObject();
        QCOMPARE(fromKernel.at(i).dst, told.value("dst").toString());
        QCOMPARE(fromKernel.at(i).gateway, told.value("gateway").toString());
        QCOMPARE(fromKernel.at(i).dev, told.value("dev").toString());
        QCOMPARE(fromKernel.at(i).metric, qint64(told.value("metric").toInt()));
    }
    QVERIFY(ip("route del 192.0.2.0/24"));
}

void TestLinuxNetwork::watchSeesDefaultRouteChangesOnly() {
    RoutingTable::instance()->init();
    QSignalSpy changed(RoutingTable::instance(), &RoutingTable::tableChanged);
    auto monitor = platform::LinuxRoutes().createMonitor();
    QString what;
    QVERIFY(monitor->start(&what));
    QSignalSpy said(monitor.get(), &platform::RouteMonitor::defaultRouteChanged);

    // Another route first: only the default that follows it is reported.
    QVERIFY(ip("route add 192.0.2.0/24 via 10.99.0.1 dev zmr0"));
    QVERIFY(ip("route add default via 10.99.0.3 dev zmr0 metric 700"));
    QTRY_VERIFY_WITH_TIMEOUT(said.size() >= 1, kWaitMs);
    QVERIFY2(said.first().first().toString().startsWith("RTM_NEWROUTE default via 10.99.0.3"),
             qPrintable(said.first().first().toString()));
    QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 1, kWaitMs);

    QVERIFY(ip("route del default via 10.99.0.3 dev zmr0 metric 700"));
    QTRY_VERIFY_WITH_TIMEOUT(said.size() >= 2, kWaitMs);
    QVERIFY(said.at(1).first().toString().startsWith("RTM_DELROUTE default via 10.99.0.3"));
    QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 2, kWaitMs);
    QVERIFY(ip("route del 192.0.2.0/24"));
}

void TestLinuxNetwork::lostDefaultRouteIsRestoredThroughTheRouter() {
    QCOMPARE(NetworkCtl::getDefaultNetworkInterface(), QString("zmr0"));
    QVERIFY(ip("route del default"));
    QVERIFY(defaults().isEmpty());
    QVERIFY(RoutingTable::isRoutingTableCrashed());
    // What the recovery after a VPN drop asks: the remembered primary
    // connection and its router.
    QCOMPARE(NetworkCtl::getDefaultNetworkInterface(), QString("zmr0"));
    QCOMPARE(NetworkCtl::getTcpIpConfigMethod(), QString("Manual"));
    const QString router = NetworkCtl::getStaticRouter();
    QCOMPARE(router, QString("10.99.0.1"));
    QVERIFY(RoutingTable::recoverVpnDefaultRoute(router));
    QCOMPARE(defaults(), QStringList{"10.99.0.1 zmr0 0"});
    QVERIFY(!RoutingTable::isRoutingTableCrashed());
    // Nothing to do the second time.
    QVERIFY(!RoutingTable::recoverVpnDefaultRoute(router));
}

void TestLinuxNetwork::vpnDefaultRouteIsPutBackAfterAChange() {
    tun_ = openTun("tun9");
    QVERIFY(tun_ >= 0);
    QVERIFY(ip("addr add 10.8.9.2/24 dev tun9"));
    QVERIFY(ip("link set tun9 up"));
    // As openvpn's --redirect-gateway leaves it.
    QVERIFY(ip("route replace default via 10.8.9.1 dev tun9"));
    QCOMPARE(defaults(), QStringList{"10.8.9.1 tun9 0"});
    QCOMPARE(NetworkCtl::getDefaultNetworkInterface(), QString("zmr0"));

    RoutingTable::instance()->startWatching("10.8.9.1");
    QVERIFY(RoutingTable::instance()->isWatching());
    QSignalSpy changed(RoutingTable::instance(), &RoutingTable::tableChanged);
    // A DHCP renewal puts the router back as default route...
    QVERIFY(ip("route replace default via 10.99.0.1 dev zmr0"));
    QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 1, kWaitMs);
    // ...and the watch puts the tunnel's back once the changes settle.
    QTRY_COMPARE_WITH_TIMEOUT(defaults(), QStringList{"10.8.9.1 tun9 0"}, kWaitMs);
    RoutingTable::instance()->stopWatching();
}

void TestLinuxNetwork::reachabilityFollowsTheKernel() {
    platform::LinuxSystemConfiguration configuration;
    auto internet = configuration.createReachabilityWithName("www.calvenor.com");
    auto local = configuration.createReachabilityWithAddress(QHostAddress("169.254.0.0"), 0);
    QVERIFY(internet && local);
    quint32 flags = 0;
    QVERIFY(internet->getFlags(&flags));
    QCOMPARE(flags, 2u);
    QVERIFY(!configuration.createReachabilityWithName("nosuch.invalid")->getFlags(&flags) ||
            flags == 0);

    QList<quint32> internetSaid;
    QList<quint32> localSaid;
    QVERIFY(internet->setCallback([&](quint32 f) { internetSaid << f; }));
    QVERIFY(local->setCallback([&](quint32 f) { localSaid << f; }));
    QVERIFY(internet->scheduleWithRunLoop());
    QVERIFY(local->scheduleWithRunLoop());

    QVERIFY(ip("route del default"));
    QTRY_COMPARE_WITH_TIMEOUT(internetSaid, QList<quint32>{0}, kWaitMs);
    QVERIFY(ip("route add default via 10.99.0.1 dev zmr0"));
    QTRY_COMPARE_WITH_TIMEOUT(internetSaid, (QList<quint32>{0, 2}), kWaitMs);

    // The router's end goes down: no interface with a link and an address.
    QVERIFY(ip("link set zmr1 down"));
    QTRY_COMPARE_WITH_TIMEOUT(localSaid, QList<quint32>{0}, kWaitMs);
    QVERIFY(ip("link set zmr1 up"));
    QTRY_COMPARE_WITH_TIMEOUT(localSaid, (QList<quint32>{0, 2}), kWaitMs);
    QVERIFY(internet->unscheduleFromRunLoop());
    QVERIFY(local->unscheduleFromRunLoop());
}

void TestLinuxNetwork::dnsRepairRewritesTheResolverFile() {
    const QByteArray before = "nameserver 10.99.0.1\nsearch example.lan\noptions edns0\n";
    QVERIFY(writeFile("/etc/resolv.conf", before));
    const QString saved = platform::LinuxNetworkSetup::savedResolvConfPath();
    QFile::remove(saved);

    NetworkCtl::recoverDNS();
    const QByteArray after = readFile("/etc/resolv.conf");
    const platform::linuxnet::ResolvConf conf = platform::linuxnet::parseResolvConf(after);
    QCOMPARE(conf.nameservers, QStringList{"1.1.1.1"});
    QVERIFY(conf.search.contains("openvpn"));
    QCOMPARE(conf.options, QStringList{"options edns0"});
    QCOMPARE(readFile(saved), before);
    QCOMPARE(QFile::permissions(saved) & (QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());

    // Already in place: nothing changes, the first file stays kept.
    NetworkCtl::recoverDNS();
    QCOMPARE(readFile("/etc/resolv.conf"), after);
    QCOMPARE(readFile(saved), before);
    QVERIFY(writeFile("/etc/resolv.conf", before));
}

void TestLinuxNetwork::noWifiAndNoDhcpClientHere() {
    QVERIFY(!platform::CoreWlan::instance()->defaultInterface());
    bool on = false;
    QVERIFY(NetworkCtl::checkWiFiAdapter(on));
    QVERIFY(on);
    QCOMPARE(NetworkCtl::turnon_wifi(), QString("no Wi-Fi interface"));
    QString ssid = "x";
    WirelessSecurity security = SecurityWPA2;
    NetworkCtl::getWifiStatus(ssid, security);
    QCOMPARE(ssid, QString());
    QCOMPARE(security, SecurityNone);

    auto* setup = platform::NetworkSetup::instance();
    QCOMPARE(setup->renewDhcp("zmr0"), QString("no DHCP client manages zmr0"));
    QCOMPARE(setup->renewDhcp("nosuch0"), QString("nosuch0: no such interface"));
}

void TestLinuxNetwork::interfaceNamesThatAreOptionsAreRefused() {
    auto* setup = platform::NetworkSetup::instance();
    for (const QString& name : {QString("-pf"), QString("--help"), QString("zmr0 -x")}) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused: not an interface name"));
        QCOMPARE(setup->renewDhcp(name), name + ": not an interface name");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused: not an interface name"));
        QVERIFY(!setup->wifiNetworksAvailable(name));
    }
}

void TestLinuxNetwork::foreignDhclientIsLeftAlone_data() {
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a normal user's process named dhclient") << true << "not run by root";
    QTest::newRow("root's copy of bash named dhclient")
        << false << "does not run the system's dhclient";
}

// Root's dhclient would create or append to the files it names and signal
// the process its pid file names: none of that may happen.
void TestLinuxNetwork::foreignDhclientIsLeftAlone() {
    QFETCH(bool, asUser);
    QFETCH(QString, reason);
    if (asUser && testUid().isEmpty()) {
        QSKIP("needs linux-net-env's normal user");
    }
    QVERIFY(prepareTargets());
    QVERIFY(startForeignDhclient(asUser));
    const QStringList before = snapshot(etc_);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("DHCP of zmrd0 left alone by the dhclient of process " +
                                            QString::number(foreign_.processId()) + " : .*" +
                                            QRegularExpression::escape(reason)));
    const QString said = platform::NetworkSetup::instance()->renewDhcp(kDhcpInterface);
    qInfo().noquote() << "renewDhcp:" << said;
    QVERIFY2(said.startsWith("DHCP of zmrd0 left alone: dhclient " +
                             QString::number(foreign_.processId())) &&
                 said.contains(reason),
             qPrintable(said));
    QCOMPARE(snapshot(etc_), before);
    QCOMPARE(victim_.state(), QProcess::Running);
    QCOMPARE(pendingSignals(victim_.processId()),
             QByteArray("SigPnd: 0000000000000000 ShdPnd: 0000000000000000 "));
    QCOMPARE(foreign_.state(), QProcess::Running);
}

// The system's dhclient, run by root with its files in the DHCP folders, is
// restarted as before; a foreign one for the same interface beside it (met
// first) changes nothing of that and is left alone.
void TestLinuxNetwork::systemDhclientIsRenewed() {
    const QString dhclient = platform::linuxnet::systemProgram("dhclient");
    if (dhclient.isEmpty()) {
        QSKIP("isc-dhcp-client is not installed (scripts/install-deps)");
    }
    if (!isTmpfs("/run") || !isTmpfs("/var/lib/dhcp")) {
        QSKIP("needs linux-net-env's private /run and /var/lib/dhcp");
    }
    if (testUid().isEmpty()) {
        QSKIP("needs linux-net-env's normal user");
    }
    QVERIFY(prepareTargets());
    QVERIFY(startForeignDhclient(true));
    const QStringList before = snapshot(etc_);

    QVERIFY(run(dhclient, {"-nw", "-pf", kDhcpPidFile, "-lf", kDhcpLeaseFile, kDhcpInterface}));
    QTRY_VERIFY_WITH_TIMEOUT(
        pidIn(kDhcpPidFile) > 0 &&
            QFileInfo(platform::linuxnet::commandLineOf(pidIn(kDhcpPidFile)).value(0)).fileName() ==
                "dhclient",
        kWaitMs);
    const qint64 old = pidIn(kDhcpPidFile);
    systemDhclientPid_ = old;
    const int oldPidfd = openPidfd(old);
    QVERIFY(oldPidfd >= 0);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left alone by the dhclient of process " +
                                                          QString::number(foreign_.processId()) +
                                                          " : it is not run by root"));
    const QString said = platform::NetworkSetup::instance()->renewDhcp(kDhcpInterface);
    qInfo().noquote() << "renewDhcp:" << said;
    QVERIFY2(said.startsWith("dhclient: "), qPrintable(said));
    QVERIFY2(endedWithin(oldPidfd, 60000), "the old dhclient still runs");
    ::close(oldPidfd);

    // A new one of the system's program, root's, with the same files.
    const platform::linuxnet::FileId program = platform::linuxnet::fileIdOf(dhclient);
    platform::linuxnet::ProcessIdentity renewed;
    QTRY_VERIFY_WITH_TIMEOUT(pidIn(kDhcpPidFile) > 0 && pidIn(kDhcpPidFile) != old, kWaitMs);
    systemDhclientPid_ = pidIn(kDhcpPidFile);
    QString why;
    QVERIFY2(platform::linuxnet::readProcessIdentity(systemDhclientPid_, &renewed, &why),
             qPrintable(why));
    QVERIFY(renewed.program == program);
    QCOMPARE(renewed.realUid, qint64(0));
    QCOMPARE(renewed.effectiveUid, qint64(0));
    QCOMPARE(renewed.arguments.mid(1),
             QStringList({"-nw", "-pf", kDhcpPidFile, "-lf", kDhcpLeaseFile, kDhcpInterface}));

    QCOMPARE(snapshot(etc_), before);
    QCOMPARE(pendingSignals(victim_.processId()),
             QByteArray("SigPnd: 0000000000000000 ShdPnd: 0000000000000000 "));
    QCOMPARE(foreign_.state(), QProcess::Running);
}

// A member of the group calvenor starts the service through sudo from a
// login whose control group is delegated to them (systemd's user@UID.service)
// and with a low open-files limit; sudo keeps both. When the service's DHCP
// repair restarts the machine's own dhclient, that DHCP client serves every
// user: it runs in a group only root may write, with the system's limits,
// and lives on when the member kills their group (as a logout does). The
// service here is this program's --renew-dhcp side, run through sudo.
void TestLinuxNetwork::restartedDhclientLeavesTheCallersGroups() {
    const QString dhclient = platform::linuxnet::systemProgram("dhclient");
    if (dhclient.isEmpty()) {
        QSKIP("isc-dhcp-client is not installed (scripts/install-deps)");
    }
    if (!isTmpfs("/run") || !isTmpfs("/var/lib/dhcp") || testUid().isEmpty()) {
        QSKIP("needs linux-net-env's private /run, /var/lib/dhcp and normal user");
    }
    DelegatedGroup group;
    QString why;
    if (!group.create(testUid().toUInt(), &why)) {
        QSKIP(qPrintable("the user's control group: " + why));
    }
    QVERIFY(prepareTargets());
    const qint64 old = startSystemDhclient(dhclient);
    QVERIFY(old > 0);
    systemDhclientPid_ = old;
    const int oldPidfd = openPidfd(old);
    QVERIFY(oldPidfd >= 0);

    QProcess service;
    const QStringList command = group.command(
        {"setpriv", "--reuid=" + testUid(), "--regid=" + testUid(), "--clear-groups", "sudo", "-n",
         QCoreApplication::applicationFilePath(), "--renew-dhcp", kDhcpInterface},
        256);
    service.start(command.front(), command.mid(1));
    QVERIFY(service.waitForStarted(kWaitMs));
    QByteArray said;
    QDeadlineTimer deadline(kWaitMs * 3);
    while (!said.contains('\n') && !deadline.hasExpired() && service.state() == QProcess::Running) {
        service.waitForReadyRead(100);
        said += service.readAllStandardOutput();
    }
    const QByteArray errors = service.readAllStandardError();
    QVERIFY2(said.startsWith("renewDhcp: dhclient: "), (said + errors).constData());
    QVERIFY2(!errors.contains("NetworkCtl: the restarted dhclient"), errors.constData());
    QVERIFY2(endedWithin(oldPidfd, 60000), "the old dhclient still runs");
    ::close(oldPidfd);
    QTRY_VERIFY_WITH_TIMEOUT(pidIn(kDhcpPidFile) > 0 && pidIn(kDhcpPidFile) != old, kWaitMs);
    const qint64 renewed = pidIn(kDhcpPidFile);
    systemDhclientPid_ = renewed;

    // The service ran as the member's login and sudo left it.
    QCOMPARE(DelegatedGroup::unifiedGroupOf(service.processId()),
             group.path().mid(DelegatedGroup::unifiedMount().size()));
    QVERIFY(DelegatedGroup::limitOf(service.processId(), "Max open files") !=
            DelegatedGroup::limitOf(1, "Max open files"));

    // The machine's DHCP client: in root's shared group, the system's limits.
    const QString own = DelegatedGroup::unifiedGroupOf(renewed);
    QCOMPARE(own, QString("/calvenor-system"));
    for (const char* file : {"", "/cgroup.procs", "/cgroup.kill", "/cgroup.freeze"}) {
        QVERIFY2(!DelegatedGroup::userCanWrite(testUid().toUInt(),
                                               DelegatedGroup::unifiedMount() + own + file),
                 file);
    }
    if (!DelegatedGroup::freezerMount().isEmpty()) {
        QCOMPARE(DelegatedGroup::freezerGroupOf(renewed), QString("/"));
    }
    QCOMPARE(DelegatedGroup::limitOf(renewed, "Max open files"),
             DelegatedGroup::limitOf(1, "Max open files"));

    // The member's logout: their group is killed, the service with it.
    QVERIFY(group.killAsUser());
    QVERIFY(service.waitForFinished(kWaitMs));
    const int renewedPidfd = openPidfd(renewed);
    QVERIFY2(renewedPidfd >= 0, "the restarted dhclient ended with the member's group");
    QVERIFY2(!endedWithin(renewedPidfd, 0), "the restarted dhclient ended with the member's group");
    ::close(renewedPidfd);
    QCOMPARE(pidIn(kDhcpPidFile), renewed);
}

namespace {

// The service's side: run through sudo by the test's normal user, as
// corvashelm is, it renews the interface's DHCP as the service's repair
// does, says what came of it, and stays until its standard input ends or
// its group is killed.
int renewAsTheService(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString said =
        platform::NetworkSetup::instance()->renewDhcp(QString::fromLocal8Bit(argv[2]));
    std::printf("renewDhcp: %s\n", qPrintable(said));
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--renew-dhcp") == 0) {
        return renewAsTheService(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestLinuxNetwork test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_linux_network.moc"
