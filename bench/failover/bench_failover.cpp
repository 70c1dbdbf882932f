// Prints how long corvashelm takes (1) from the first server's failure to
// state 4 on the next server of the list and (2) from "ZMR_VPN_ACTIVATE" to
// state 4, next to openvpn alone connecting to the same server, and how much
// of these times are the service's own fixed waits. The service runs on the
// Linux network platform (backend-test-world: real veth, routes and tun).
// Its own time is the figure less its specified waits and less openvpn's
// own time, both read from its log; its CPU time is that of corvashelm and
// the tools it waits for. With BENCH_TRACE set, every
// activation's log lines are printed with their times.
#include "BackendTestRig.h"
#include "ZmrTestClient.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// Bounds each single wait, not a whole run: failoverRun can wait this long several times in a row.
constexpr int kTimeoutMs = 60000;

// Holds one value per successful run. The run functions add to it only after their last wait has
// succeeded, so a failed run leaves no partial sample.
struct Figures {
    QList<qint64> values;
    void add(qint64 v) { values.append(v); }
    QString text() const {
        // An empty list has no first, middle or last element to read below.
        if (values.isEmpty()) {
            return "n/a";
        }
        // Sorts a copy, since the method is const and the values keep their run order.
        QList<qint64> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // With an even number of runs the median is the upper of the two middle values, not their
        // mean: 10, 20, 30, 40 gives index 2, so 30.
        return QStringLiteral("median %1 ms (min %2, max %3, runs %4)")
            .arg(sorted.at(sorted.size() / 2))
            .arg(sorted.first())
            .arg(sorted.last())
            .arg(sorted.size());
    }
};

// CPU time in ms of the process and of the children it has waited for.
qint64 cpuMs(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that is gone, or pid 0 from servicePid, has no stat file, so its CPU time counts
    // as 0.
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The command name may itself hold spaces or parentheses, so splitting starts after the last
    // ")". Skipping two characters drops ") " and makes the third field of the file index 0, so
    // field n is at index n - 3.
    const QByteArray text = file.readAll();
    // The fields after the command name in parentheses; utime is the 14th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    qint64 ticks = 0;
    // Indexes 11 to 14 are fields 14 to 17: user and system time of the process, then the same two
    // for its waited-for children. The size check keeps a short read from indexing past the end.
    for (int i = 11; i <= 14 && i < fields.size(); ++i) {
        ticks += fields.at(i).toLongLong();
    }
    // Multiplies before dividing so that parts of a second survive: at 100 ticks per second, 7
    // ticks give 70 ms, where dividing first would give 0.
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

// Returns 0 when no such process runs, which cpuMs turns into a CPU time of 0. With several
// matches the first one is taken.
qint64 servicePid() {
    const QList<qint64> pids = BackendTestRig::processesNamed("corvashelm");
    return pids.isEmpty() ? 0 : pids.first();
}

// One activation's time, from the service's log, split into the specified
// waits (the OpenVPN start's 1 s steps until the process shows and the 1 s
// after it, the management client's 1 s after the greeting), openvpn's own
// time (from the greeting to it, and from the credentials to the tunnel) and
// the rest: the service's own.
struct Split {
    qint64 own = 0;
    qint64 waits = 0;
    qint64 openvpn = 0;
    // Of own: the OpenVPN start up to its process showing and the credential
    // step, where the process checks (ps and the process-list pipeline) run.
    qint64 checks = 0;
};

// Needs logFrom taken just before the activation was sent, or the lookups would match lines of an
// earlier one. t0 and t4 must come from the same client, because they are subtracted from its log
// times.
Split splitActivation(const ZmrTestClient& client, int logFrom, qint64 t0, qint64 t4) {
    const qint64 running = client.logTime("Running openvpn:", logFrom);
    const qint64 started = client.logTime("openvpn.exe started successfully", logFrom);
    const qint64 connected = client.logTime("VpnMgmt: socket: connected", logFrom);
    const qint64 greeting = client.logTime(">INFO:OpenVPN Management Interface", logFrom);
    const qint64 asked = client.logTime(">PASSWORD:Need 'Auth'", logFrom);
    const qint64 answered = client.logTime("'Auth' password entered", logFrom);
    const qint64 up = client.logTime(">UPDOWN:UP", logFrom);
    Split split;
    // Whole seconds between the two lines are the 1 s steps, and the remainder is work. With
    // running at 100 and started at 2150, 2050 ms splits into 2000 of waiting and 50 for checks.
    // If asked follows greeting by 1010 ms, waits is 3010.
    split.waits = (started - running) / 1000 * 1000 + (asked - greeting);
    split.openvpn = (greeting - connected) + (up - answered);
    // Own time is what remains, so waits, openvpn and own add up to t4 - t0. Continuing the
    // example with t0 at 0, t4 at 9040 and openvpn at 5730, own is 9040 - 3010 - 5730 = 300.
    split.own = (t4 - t0) - split.waits - split.openvpn;
    // These three spans are all part of own. What own holds beyond them is the time from the
    // started line to the management connection and from the UP line to t4, which the callers
    // report as the rest.
    split.checks = (running - t0) + (started - running) % 1000 + (answered - asked);
    return split;
}

QString authText(const QString& host) {
    return ZmrTestClient::authDataText(host, BackendTestRig::user(), BackendTestRig::password(),
                                       false);
}

// The && chain fixes the order and stops at the first step that fails. It ends by waiting for a
// first state event, so the marks callers take afterwards lie beyond it.
bool connectClient(BackendTestRig& rig, ZmrTestClient& client) {
    return client.connectLogSink() && client.connectCommand() &&
           client.handshake(rig.appDir(), rig.dataDir()) == QLatin1String("2702") &&
           client.waitForEvent("ZMR_ACTIVATION_STATE_CHANGED", kTimeoutMs);
}

// One activation straight to the good server; figures in ms.
bool activationRun(BackendTestRig& rig, Figures& total, Figures& start, Figures& tunnel,
                   Figures& own, Figures& waits, Figures& openvpn, Figures& checks, Figures& rest,
                   Figures& cpu) {
    ZmrTestClient client;
    if (!rig.startLauncher() || !connectClient(rig, client)) {
        return false;
    }
    // Both marks are taken before the command is sent, so events and log lines from connecting
    // cannot be mistaken for this activation's.
    const int from = client.eventCount();
    const int logFrom = client.logLines().size();
    const qint64 pid = servicePid();
    // Read before t0, so the time spent reading the stat file is not part of the measured
    // activation.
    const qint64 cpu0 = cpuMs(pid);
    const qint64 t0 = client.elapsedMs();
    client.send("ZMR_VPN_ACTIVATE", {authText("127.0.0.1")});
    if (!client.waitForState(4, kTimeoutMs, from)) {
        return false;
    }
    // Uses the time recorded with the event instead of reading the clock now, so a late return
    // from the wait does not lengthen the figure.
    const qint64 t4 = client.eventsSince(from).last().atMs;
    total.add(t4 - t0);
    // Read before the trace and the shutdown, so neither adds CPU time to the figure.
    cpu.add(cpuMs(pid) - cpu0);
    if (qEnvironmentVariableIsSet("BENCH_TRACE")) {
        const QStringList lines = client.logLines();
        for (int i = logFrom; i < lines.size(); ++i) {
            // Finds the line's time by searching for part of its own text. Starting at i keeps an
            // earlier line with the same text from matching.
            const qint64 at = client.logTime(lines.at(i).mid(1, 60), i);
            std::printf("%6lld %s\n", static_cast<long long>(at - t0),
                        qPrintable(lines.at(i).left(120)));
        }
    }
    const qint64 started = client.logTime("openvpn.exe started successfully", logFrom);
    // The started line cuts the total into two parts without a gap: with t0 at 500, started at
    // 2600 and t4 at 9600, start is 2100, tunnel 7000 and the total 9100.
    start.add(started - t0);
    tunnel.add(t4 - started);
    const Split split = splitActivation(client, logFrom, t0, t4);
    own.add(split.own);
    checks.add(split.checks);
    rest.add(split.own - split.checks);
    waits.add(split.waits);
    openvpn.add(split.openvpn);
    rig.stopLauncher();
    return true;
}

// A down first server, the good one second.
bool failoverRun(BackendTestRig& rig, Figures& total, Figures& detect, Figures& own, Figures& waits,
                 Figures& openvpn, Figures& checks, Figures& rest, Figures& cpu) {
    ZmrTestClient client;
    if (!rig.startLauncher() || !connectClient(rig, client)) {
        return false;
    }
    // The order matters: the failing server has to come first for a failover to happen. The names
    // "down" and "up" are repeated in the cluster text below and must stay the same in both.
    const QString servers = ZmrTestClient::serverText("down", "127.0.0.2", "NL") + "<<<>>>" +
                            ZmrTestClient::serverText("up", "127.0.0.1", "NL");
    client.request("ZMR_SET_SERVERS_LIST",
                   {servers, ZmrTestClient::clusterText("NL", "NL", {"down", "up"})});
    // Selects the cluster defined by the request above, so it must follow that request and precede
    // the activation.
    client.request("ZMR_SET_CURRENT_CLUSTER", {"NL"});
    const int logFrom = client.logLines().size();
    client.send("ZMR_VPN_ACTIVATE", {authText("127.0.0.2")});
    // 0 means not sampled yet; the wait below fills it in.
    qint64 cpuAtFailure = 0;
    if (!ZmrTestClient::waitFor(
            [&] {
                // CPU time can only be read as it stands now, not looked up later like a log time.
                // It is therefore sampled inside the wait, the first time the failure line is
                // seen, and kept from then on.
                if (cpuAtFailure == 0 &&
                    client.logTime("EXITING,connection-failed", logFrom) >= 0) {
                    cpuAtFailure = cpuMs(servicePid());
                }
                return !client.events("ZMR_REQUEST_VPN_ACTIVATION").isEmpty();
            },
            kTimeoutMs)) {
        return false;
    }
    // New marks for the second activation. With logFrom instead, splitActivation would find the
    // first attempt's start lines.
    const int from = client.eventCount();
    const int secondFrom = client.logLines().size();
    const qint64 requested = client.events("ZMR_REQUEST_VPN_ACTIVATION").first().atMs;
    // Kept apart from requested, because the gap between them is this client's time and not the
    // service's.
    const qint64 sent = client.elapsedMs();
    client.send("ZMR_VPN_ACTIVATE", {authText("127.0.0.1")});
    if (!client.waitForState(4, kTimeoutMs, from)) {
        return false;
    }
    const qint64 t4 = client.eventsSince(from).last().atMs;
    const qint64 failed = client.logTime("EXITING,connection-failed", logFrom);
    const qint64 stopped = client.logTime("VpnMonitor signals stopped", logFrom);
    // Runs from failure to state 4 and so includes the gap between the request and the answer.
    // Waits, openvpn and own leave that gap out, so together they fall short of this total by sent
    // - requested.
    total.add(t4 - failed);
    detect.add(stopped - failed);
    // The process watch's poll and the 1000 ms before the request count as
    // waits, with those of the new activation; the control client's own time
    // between the request and its answer counts for nothing.
    const Split second = splitActivation(client, secondFrom, sent, t4);
    // With failed at 3000, stopped at 3700 and requested at 4750, this is 700 + 1000 = 1700. Of
    // the 1750 ms up to the request, 50 then count as the service's own. The 1000 must match the
    // service's delay before its request.
    const qint64 watchAndDelay = (stopped - failed) + 1000;
    waits.add(watchAndDelay + second.waits);
    openvpn.add(second.openvpn);
    own.add((requested - failed) - watchAndDelay + second.own);
    checks.add(second.checks);
    rest.add((requested - failed) - watchAndDelay + second.own - second.checks);
    cpu.add(cpuMs(servicePid()) - cpuAtFailure);
    rig.stopLauncher();
    return true;
}

// openvpn alone with the service's options, credentials from a file.
bool openvpnAloneRun(BackendTestRig& rig, Figures& total) {
    const QString credentials = rig.baseDir() + "/credentials";
    QFile file(credentials);
    // The permissions are narrowed while the file is still empty, before the password is written.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        return false;
    }
    // openvpn expects the user name on the first line and the password on the second.
    file.write(BackendTestRig::user().toUtf8() + "\n" + BackendTestRig::password().toUtf8() + "\n");
    file.close();
    QProcess openvpn;
    // With both streams merged, the single readAll below sees every message, whichever stream it
    // was written to.
    openvpn.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    // The options have to stay equal to the service's, or the two figures no longer compare;
    // "--route-delay 5" in particular adds its seconds to both. With "--connect-retry-max 1" a
    // failed connection ends the process, which the wait below notices.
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
            // Output is collected because the message may arrive split over two reads. The wait
            // also ends when the process exits, so its result alone does not prove a connection,
            // and the text is checked again afterwards.
            output += openvpn.readAll();
            return output.contains("Initialization Sequence Completed") ||
                   openvpn.state() == QProcess::NotRunning;
        },
        kTimeoutMs);
    // Read before the process is stopped, so the shutdown is not counted.
    const qint64 elapsed = clock.elapsed();
    openvpn.terminate();
    // Waits for openvpn to end before the service starts its own connection to the same server.
    openvpn.waitForFinished(10000);
    // Comes before the result check, so the credentials are removed after a failed connection too.
    QFile::remove(credentials);
    if (!up || !output.contains("Initialization Sequence Completed")) {
        return false;
    }
    total.add(elapsed);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    // The measurements run only with this variable set and not empty. Otherwise runInWorld gets
    // the same arguments and its result becomes the exit code.
    if (qEnvironmentVariableIsEmpty("ZMR_WORLD_DIR")) {
        return BackendTestRig::runInWorld(argc, argv);
    }
    QCoreApplication app(argc, argv);
    // No argument means 3 runs. Zero, a negative number or text that is not a number ends up as 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    BackendTestRig rig;
    if (!rig.setUp()) {
        std::fprintf(stderr, "bench_failover: %s\n", qPrintable(rig.error()));
        return 1;
    }
    // The run functions take these by reference and by position. They all have the same type, so
    // the compiler will not notice two swapped in the calls below.
    Figures alone, activation, start, tunnel, failover, detect;
    Figures activationOwn, activationWaits, activationOpenvpn, activationChecks, activationRest,
        activationCpu;
    Figures failoverOwn, failoverWaits, failoverOpenvpn, failoverChecks, failoverRest, failoverCpu;
    for (int i = 0; i < runs; ++i) {
        // Each round takes one sample of all three measurements, so a slow change in the machine's
        // load affects them alike. The first failure ends the program without a summary, even if
        // earlier rounds succeeded.
        if (!openvpnAloneRun(rig, alone) ||
            !activationRun(rig, activation, start, tunnel, activationOwn, activationWaits,
                           activationOpenvpn, activationChecks, activationRest, activationCpu) ||
            !failoverRun(rig, failover, detect, failoverOwn, failoverWaits, failoverOpenvpn,
                         failoverChecks, failoverRest, failoverCpu)) {
            std::fprintf(stderr, "bench_failover: run %d failed\n", i + 1);
            return 1;
        }
    }
    // Each median is taken on its own, so the parts need not add up to the total's median. Starts
    // of 2, 3, 4 with tunnels of 9, 5, 7 have medians 3 and 7, while the totals 11, 8, 11 have
    // median 11.
    std::printf("openvpn alone, start to connected:          %s\n", qPrintable(alone.text()));
    std::printf("ZMR_VPN_ACTIVATE to state 4:                 %s\n", qPrintable(activation.text()));
    std::printf("  of which the OpenVPN start (1 s steps):    %s\n", qPrintable(start.text()));
    std::printf("  of which management and tunnel:            %s\n", qPrintable(tunnel.text()));
    std::printf("first server failed to state 4 on the next: %s\n", qPrintable(failover.text()));
    std::printf("  of which the process watch saw the end:    %s\n", qPrintable(detect.text()));
    // This text is fixed and not derived from the run, so it has to be changed by hand when the
    // service's waits change.
    std::printf("The service's own fixed waits in these figures: the OpenVPN start waits 1 s\n"
                "after it first sees the process (its checks run 1 s apart), the management\n"
                "client waits 1 s after the greeting before \"state on 1\", and failover waits\n"
                "1000 ms after the stop before asking for the new activation; the process watch\n"
                "polls once a second. OpenVPN's own \"--route-delay 5\" is in both the service's\n"
                "and openvpn's own figures.\n");
    std::printf("\nOver the Linux network platform, from the service's log:\n");
    std::printf("activation: specified waits      %s\n", qPrintable(activationWaits.text()));
    std::printf("activation: openvpn's own time   %s\n", qPrintable(activationOpenvpn.text()));
    std::printf("activation: service's own time   %s\n", qPrintable(activationOwn.text()));
    std::printf("  of which start and credential steps (process checks) %s\n",
                qPrintable(activationChecks.text()));
    std::printf("  the rest                         %s\n", qPrintable(activationRest.text()));
    std::printf("activation: service's CPU time   %s\n", qPrintable(activationCpu.text()));
    // Includes the time until the process watch saw the end and the delay before the request,
    // besides the second activation's waits.
    std::printf("failover:   specified waits      %s\n", qPrintable(failoverWaits.text()));
    // Covers the second activation only, since the failed attempt lies before the measured time.
    std::printf("failover:   openvpn's own time   %s\n", qPrintable(failoverOpenvpn.text()));
    std::printf("failover:   service's own time   %s\n", qPrintable(failoverOwn.text()));
    std::printf("  of which start and credential steps (process checks) %s\n",
                qPrintable(failoverChecks.text()));
    std::printf("  the rest                         %s\n", qPrintable(failoverRest.text()));
    std::printf("failover:   service's CPU time   %s\n", qPrintable(failoverCpu.text()));
    // The 10 ms step corresponds to 100 clock ticks per second, while cpuMs asks the system for
    // the actual rate.
    std::printf("(CPU time: corvashelm and the tools it waited for, the process watch's\n"
                "checks once a second included; 10 ms steps.)\n");
    return 0;
}
