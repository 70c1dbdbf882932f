// The Linux form of the network platform on real devices and routes, in a
// network of its own (linux-net-env): a veth zmr0 10.99.0.2/24 with its
// router 10.99.0.1, a private /etc/resolv.conf and /etc/hosts.
#include "CoreWlan.h"
#include "LinuxNetworkSetup.h"
#include "LinuxRoutes.h"
#include "LinuxSystemConfiguration.h"
#include "NetlinkMonitor.h"
#include "NetworkCtl.h"
#include "ResolvConf.h"
#include "RoutingTable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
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

private:
    int tun_ = -1;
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
    QCOMPARE(defaults(), QStringList{"10.99.0.1 zmr0 0"});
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

QTEST_GUILESS_MAIN(TestLinuxNetwork)
#include "tst_linux_network.moc"
