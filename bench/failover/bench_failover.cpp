// Prints how long corvashelm takes (1) from the first server's failure to
// state 4 on the next server of the list and (2) from "ZMR_VPN_ACTIVATE" to
// state 4, next to openvpn alone connecting to the same server, and how much
// of these times are the service's own fixed waits.
#include "BackendTestRig.h"
#include "ZmrTestClient.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int kTimeoutMs = 60000;

struct Figures {
    QList<qint64> values;
    void add(qint64 v) { values.append(v); }
    QString text() const {
        if (values.isEmpty()) {
            return "n/a";
        }
        QList<qint64> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return QStringLiteral("median %1 ms (min %2, max %3, runs %4)")
            .arg(sorted.at(sorted.size() / 2))
            .arg(sorted.first())
            .arg(sorted.last())
            .arg(sorted.size());
    }
};

QString authText(const QString& host) {
    return ZmrTestClient::authDataText(host, BackendTestRig::user(), BackendTestRig::password(),
                                       false);
}

bool connectClient(BackendTestRig& rig, ZmrTestClient& client) {
    return client.connectLogSink() && client.connectCommand() &&
           client.handshake(rig.appDir(), rig.dataDir()) == QLatin1String("2702") &&
           client.waitForEvent("ZMR_ACTIVATION_STATE_CHANGED", kTimeoutMs);
}

// One activation straight to the good server; figures in ms.
bool activationRun(BackendTestRig& rig, Figures& total, Figures& start, Figures& tunnel) {
    ZmrTestClient client;
    if (!rig.startLauncher() || !connectClient(rig, client)) {
        return false;
    }
    const int from = client.eventCount();
    const int logFrom = client.logLines().size();
    const qint64 t0 = client.elapsedMs();
    client.send("ZMR_VPN_ACTIVATE", {authText("127.0.0.1")});
    if (!client.waitForState(4, kTimeoutMs, from)) {
        return false;
    }
    const qint64 t4 = client.eventsSince(from).last().atMs;
    total.add(t4 - t0);
    const qint64 started = client.logTime("openvpn.exe started successfully", logFrom);
    start.add(started - t0);
    tunnel.add(t4 - started);
    rig.stopLauncher();
    return true;
}

// A down first server, the good one second.
bool failoverRun(BackendTestRig& rig, Figures& total, Figures& detect) {
    ZmrTestClient client;
    if (!rig.startLauncher() || !connectClient(rig, client)) {
        return false;
    }
    const QString servers = ZmrTestClient::serverText("down", "127.0.0.2", "NL") + "<<<>>>" +
                            ZmrTestClient::serverText("up", "127.0.0.1", "NL");
    client.request("ZMR_SET_SERVERS_LIST",
                   {servers, ZmrTestClient::clusterText("NL", "NL", {"down", "up"})});
    client.request("ZMR_SET_CURRENT_CLUSTER", {"NL"});
    const int logFrom = client.logLines().size();
    client.send("ZMR_VPN_ACTIVATE", {authText("127.0.0.2")});
    if (!client.waitForEvent("ZMR_REQUEST_VPN_ACTIVATION", kTimeoutMs)) {
        return false;
    }
    const int from = client.eventCount();
    client.send("ZMR_VPN_ACTIVATE", {authText("127.0.0.1")});
    if (!client.waitForState(4, kTimeoutMs, from)) {
        return false;
    }
    const qint64 t4 = client.eventsSince(from).last().atMs;
    const qint64 failed = client.logTime("EXITING,connection-failed", logFrom);
    const qint64 stopped = client.logTime("VpnMonitor signals stopped", logFrom);
    total.add(t4 - failed);
    detect.add(stopped - failed);
    rig.stopLauncher();
    return true;
}

// openvpn alone with the service's options, credentials from a file.
bool openvpnAloneRun(BackendTestRig& rig, Figures& total) {
    const QString credentials = rig.baseDir() + "/credentials";
    QFile file(credentials);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        return false;
    }
    file.write(BackendTestRig::user().toUtf8() + "\n" + BackendTestRig::password().toUtf8() + "\n");
    file.close();
    QProcess openvpn;
    openvpn.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    openvpn.start(rig.appDir() + "/openvpn", {"--client",
                                              "--dev",
                                              "tun",
                                              "--remote",
                                              "127.0.0.1",
                                              "1196",
                                              "--proto",
                                              "tcp-client",
                                              "--persist-tun",
                                              "--comp-lzo",
                                              "--verb",
                                              "3",
                                              "--auth-user-pass",
                                              credentials,
                                              "--ns-cert-type",
                                              "server",
                                              "--redirect-gateway",
                                              "--route-delay",
                                              "5",
                                              "--script-security",
                                              "2",
                                              "--up",
                                              rig.appDir() + "/vpn-up-mac.sh",
                                              "--down",
                                              rig.appDir() + "/vpn-down-mac.sh",
                                              "--ca",
                                              rig.appDir() + "/cachain.pem",
                                              "--auth-nocache",
                                              "--connect-retry",
                                              "3",
                                              "--connect-retry-max",
                                              "1",
                                              "--cipher",
                                              "none",
                                              "--auth",
                                              "none"});
    QByteArray output;
    const bool up = ZmrTestClient::waitFor(
        [&] {
            output += openvpn.readAll();
            return output.contains("Initialization Sequence Completed") ||
                   openvpn.state() == QProcess::NotRunning;
        },
        kTimeoutMs);
    const qint64 elapsed = clock.elapsed();
    openvpn.terminate();
    openvpn.waitForFinished(10000);
    QFile::remove(credentials);
    if (!up || !output.contains("Initialization Sequence Completed")) {
        return false;
    }
    total.add(elapsed);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("ZMR_WORLD_DIR")) {
        return BackendTestRig::runInWorld(argc, argv);
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    BackendTestRig rig;
    if (!rig.setUp()) {
        std::fprintf(stderr, "bench_failover: %s\n", qPrintable(rig.error()));
        return 1;
    }
    Figures alone, activation, start, tunnel, failover, detect;
    for (int i = 0; i < runs; ++i) {
        if (!openvpnAloneRun(rig, alone) || !activationRun(rig, activation, start, tunnel) ||
            !failoverRun(rig, failover, detect)) {
            std::fprintf(stderr, "bench_failover: run %d failed\n", i + 1);
            return 1;
        }
    }
    std::printf("openvpn alone, start to connected:          %s\n", qPrintable(alone.text()));
    std::printf("ZMR_VPN_ACTIVATE to state 4:                 %s\n", qPrintable(activation.text()));
    std::printf("  of which the OpenVPN start (1 s steps):    %s\n", qPrintable(start.text()));
    std::printf("  of which management and tunnel:            %s\n", qPrintable(tunnel.text()));
    std::printf("first server failed to state 4 on the next: %s\n", qPrintable(failover.text()));
    std::printf("  of which the process watch saw the end:    %s\n", qPrintable(detect.text()));
    const qint64 fixedActivation = 1000 + 1000; // start's wait after the process shows, greeting
    std::printf("service's own fixed waits: activation %lld ms of the figure (the OpenVPN start's\n"
                "  1 s wait and the management client's 1 s wait), failover %lld ms plus the\n"
                "  process watch above (the same two, and the 1000 ms before the new activation)\n",
                static_cast<long long>(fixedActivation),
                static_cast<long long>(fixedActivation + 1000));
    std::printf("The service's own fixed waits in these figures: the OpenVPN start waits 1 s\n"
                "after it first sees the process (its checks run 1 s apart), the management\n"
                "client waits 1 s after the greeting before \"state on 1\", and failover waits\n"
                "1000 ms after the stop before asking for the new activation; the process watch\n"
                "polls once a second. OpenVPN's own \"--route-delay 5\" is in both the service's\n"
                "and openvpn's own figures.\n");
    return 0;
}
