// The whole service on the Linux network platform: quillonboot starts the
// real corvashelm in backend-test-world (a veth zmr0 with a default route
// through 10.99.0.1, a private /etc/resolv.conf), a test control client
// drives it, and the world's switched OpenVPN server on 127.0.0.1:1195 (the
// port of encrypted activations) is killed and started again.
#include "BackendTestRig.h"
#include "ZmrTestClient.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

const QString kState = QStringLiteral("ZMR_ACTIVATION_STATE_CHANGED");
const QString kRequest = QStringLiteral("ZMR_REQUEST_VPN_ACTIVATION");
constexpr int kConnectMs = 60000;
constexpr int kEventMs = 30000;

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString defaultRoutes() {
    return run("ip", {"-4", "route", "show", "default"});
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLinuxServiceRoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void serverDropIsFollowedByReactivation();
    void killedClientLeavesNoDefaultRouteAndTheServiceRestoresIt();

private:
    bool switchServer(bool on);
    void connectClient();
    void activate(const QString& host = QStringLiteral("127.0.0.1"));
    void deactivate();

    std::unique_ptr<BackendTestRig> m_rig;
    std::unique_ptr<ZmrTestClient> m_client;
    QString m_routesBefore;
    QByteArray m_resolvBefore;
};

// The world runs the server outside this process namespace, where the
// service's process checks do not see it.
bool TestLinuxServiceRoad::switchServer(bool on) {
    const QString world = qEnvironmentVariable("ZMR_WORLD_DIR");
    QFile switchFile(world + "/server-1195.on");
    if (on) {
        if (!switchFile.open(QIODevice::WriteOnly)) {
            return false;
        }
        switchFile.close();
    } else {
        switchFile.remove();
    }
    const QByteArray wanted = on ? "up\n" : "down\n";
    return ZmrTestClient::waitFor([&] { return readFile(world + "/server-1195.state") == wanted; },
                                  kEventMs);
}

void TestLinuxServiceRoad::initTestCase() {
    m_rig = std::make_unique<BackendTestRig>();
    if (!m_rig->setUp()) {
        QFAIL(qPrintable(m_rig->error()));
    }
    m_routesBefore = defaultRoutes();
    QCOMPARE(m_routesBefore, QString("default via 10.99.0.1 dev zmr0"));
    m_resolvBefore = readFile("/etc/resolv.conf");
    QVERIFY(switchServer(true));
}

void TestLinuxServiceRoad::init() {
    QVERIFY(m_rig->startLauncher());
    m_client = std::make_unique<ZmrTestClient>();
    connectClient();
}

void TestLinuxServiceRoad::cleanup() {
    if (QTest::currentTestFailed() && m_client) {
        for (const ZmrTestClient::Frame& frame : m_client->events()) {
            qInfo().noquote() << "event" << frame.atMs << frame.name << frame.values.join(" | ");
        }
        for (const QString& line : m_client->logLines()) {
            qInfo().noquote() << "log" << line;
        }
    }
    m_client.reset();
    m_rig->stopLauncher();
    QVERIFY(BackendTestRig::openVpnClients().isEmpty());
    QCOMPARE(defaultRoutes(), m_routesBefore);
}

void TestLinuxServiceRoad::cleanupTestCase() {
    QVERIFY(switchServer(false));
}

void TestLinuxServiceRoad::connectClient() {
    QVERIFY(m_client->connectLogSink());
    QVERIFY(m_client->connectCommand());
    QCOMPARE(m_client->handshake(m_rig->appDir(), m_rig->dataDir()), QString("2702"));
    QVERIFY(m_client->waitForEvent(kState, kEventMs));
    // A wired network with a default route: secured.
    QCOMPARE(m_client->events(kState).first().values, QStringList{"1"});
}

void TestLinuxServiceRoad::activate(const QString& host) {
    const int from = m_client->eventCount();
    m_client->send("ZMR_VPN_ACTIVATE",
                   {ZmrTestClient::authDataText(host, BackendTestRig::user(),
                                                BackendTestRig::password(), true)});
    QVERIFY(m_client->waitForState(4, kConnectMs, from));
    // openvpn's --redirect-gateway: the default route goes through the tunnel.
    QVERIFY2(defaultRoutes().contains(" dev tun"), qPrintable(defaultRoutes()));
}

void TestLinuxServiceRoad::deactivate() {
    const int from = m_client->eventCount();
    QVERIFY(m_client->request("ZMR_VPN_DEACTIVATE", {}));
    QVERIFY(ZmrTestClient::waitFor(
        [&] {
            const QList<ZmrTestClient::Frame> states = m_client->events(kState);
            return m_client->eventCount() > from && states.last().values.first().toInt() <= 2;
        },
        kEventMs));
    QVERIFY(BackendTestRig::waitNoOpenVpnClient(kEventMs));
    QTRY_COMPARE_WITH_TIMEOUT(defaultRoutes(), m_routesBefore, kEventMs);
}

void TestLinuxServiceRoad::serverDropIsFollowedByReactivation() {
    // One server under two names: the failover has a next one to take.
    QVERIFY(
        m_client->request("ZMR_SET_SERVERS_LIST",
                          {ZmrTestClient::serverText("first", "127.0.0.1", "NL") + "<<<>>>" +
                               ZmrTestClient::serverText("second", "second.vpn.test", "NL"),
                           ZmrTestClient::clusterText("Netherlands", "NL", {"first", "second"})}));
    QVERIFY(m_client->request("ZMR_SET_CURRENT_CLUSTER", {"Netherlands"}));
    activate();
    // The server goes away at once: the client's openvpn sees its connection
    // reset, which it reports as a refused login, and ends, putting its routes
    // back. The control client answers: try another server.
    QVERIFY(switchServer(false));
    QVERIFY(m_client->waitForEvent("ZMR_VPN_AUTH_FAILED", kConnectMs));
    QVERIFY(m_client->request("ZMR_ON_VPN_AUTH_FAILED_ANSWER", {"2"}));
    QVERIFY(m_client->waitForEvent("ZMR_ACTIVATING_SERVER_CHANGED", kEventMs));
    QCOMPARE(m_client->events("ZMR_ACTIVATING_SERVER_CHANGED").first().values,
             QStringList{"second.vpn.test"});
    QVERIFY(m_client->waitForEvent(kRequest, kConnectMs));
    QVERIFY(BackendTestRig::waitNoOpenVpnClient(kEventMs));
    QTRY_COMPARE_WITH_TIMEOUT(defaultRoutes(), m_routesBefore, kEventMs);
    QVERIFY(m_client->events("ZMR_VPN_CONNECTION_EPIC_FAIL").isEmpty());

    // The control client follows the request once the server is back.
    QVERIFY(switchServer(true));
    activate("second.vpn.test");
    deactivate();
}

void TestLinuxServiceRoad::killedClientLeavesNoDefaultRouteAndTheServiceRestoresIt() {
    activate();
    const QList<qint64> clients = BackendTestRig::openVpnClients();
    QCOMPARE(clients.size(), 1);
    // Killed, openvpn cannot put the router's default route back: with its
    // tunnel, the machine loses its only default route.
    ::kill(pid_t(clients.first()), SIGKILL);
    QVERIFY(m_client->waitForEvent(kRequest, kConnectMs));
    QVERIFY(ZmrTestClient::waitFor(
        [&] { return m_client->logTime("VpnCtl: routing table is crashed") >= 0; }, kEventMs));
    QCOMPARE(defaultRoutes(), m_routesBefore);

    // The next activation repairs DNS once: the resolver file points at the
    // public resolver, the one it replaced is kept.
    activate();
    QVERIFY(ZmrTestClient::waitFor(
        [&] { return readFile("/etc/resolv.conf").contains("nameserver 1.1.1.1\n"); }, kEventMs));
    QCOMPARE(readFile("/run/corvashelm/resolv.conf.saved"), m_resolvBefore);
    deactivate();
}

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("ZMR_WORLD_DIR")) {
        qputenv("ZMR_WORLD_SWITCHED_SERVER", "1");
        return BackendTestRig::runInWorld(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestLinuxServiceRoad test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_linux_service_road.moc"
