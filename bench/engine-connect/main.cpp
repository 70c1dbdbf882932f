// engine-connect: how long the engine takes from its start to state 3
// (connected), against "sudo -n openvpn" alone (what a user would type by
// hand) and openvpn alone, connecting with the same configuration.
//
// It needs a tun device and root, so it runs inside the test environment:
//   cmake --build build --target engine-connect ovpncli
//   bash scripts/test-env build/bench/engine-connect/engine-connect [--runs N] [--trace]
//       [--ovpncli PATH]   (another build of ovpncli instead of the bundle's)
//
// It starts a real OpenVPN server (tests/support/openvpn-test-server) on
// loopback and runs, N times each and taking turns: the engine (sudo,
// ovpncli, openvpn), sudo with openvpn, openvpn alone on the configuration as
// given and on the one ovpncli renders from it, openvpn on that rendering
// with ovpncli's management options and a management client of the bench's
// own, and ovpncli alone. It prints the medians, the engine's ratios and
// where the engine's time goes (each part the difference of two medians),
// with the machine's load before and after (the figures mean little on a
// busy machine). It gives itself an empty /run (a mount view of its own):
// ovpncli keeps its records there as root.
#include "AppStorageManager.h"
#include "Bundle.h"
#include "ConfigCheck.h"
#include "Log.h"
#include "OvpnClient.h"
#include "TimedRun.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const int kServerPort = 21294;
const int kConnectTimeoutMs = 30000;
// The server gives each connection an address of its /24 and keeps it for
// 20 s after the client has gone (its ping-restart); a round makes six.
const int kAddressesInUse = 200;
const int kAddressKeptMs = 25000;
const int kConnectionsPerRound = 6;

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

QList<qint64> processesNamed(const QByteArray& name) {
    QList<qint64> result;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (numeric && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) {
            result.append(pid);
        }
    }
    return result;
}

// The value below which the given share of the values lies (0.5: the median).
double quantile(QList<double> values, double share) {
    std::sort(values.begin(), values.end());
    if (values.isEmpty()) {
        return 0;
    }
    const double at = share * (values.size() - 1);
    const int low = static_cast<int>(at);
    const int high = std::min(low + 1, static_cast<int>(values.size()) - 1);
    return values.at(low) + (at - low) * (values.at(high) - values.at(low));
}

double median(const QList<double>& values) {
    return quantile(values, 0.5);
}

// "12.3 ms (middle half 11.9-13.0)"
QByteArray spread(const QList<double>& values) {
    return QStringLiteral("%1 ms (middle half %2-%3)")
        .arg(median(values), 0, 'f', 1)
        .arg(quantile(values, 0.25), 0, 'f', 1)
        .arg(quantile(values, 0.75), 0, 'f', 1)
        .toUtf8();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Standard error as it was before the engine's lines were dropped.
FILE* g_errors = stderr;

int fail(const char* message) {
    std::fprintf(g_errors, "engine-connect: %s\n", message);
    std::fflush(g_errors);
    return 1;
}

QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

// The runs' folders and records stay out of the machine's /run.
bool privateRun() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qgetenv("VPN_TEST_ENV") == "1" && !privateRun()) {
        return fail("cannot make a /run of its own");
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const char* name) {
        const int at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
    };
    const int runs = std::max(1, option("--runs").isNull() ? 10 : option("--runs").toInt());
    if (qgetenv("VPN_TEST_ENV") != "1") {
        return fail("run it inside scripts/test-env (it needs a tun device)");
    }
    const QByteArray loadBefore = loadAverage();
    const QString client = option("--ovpncli").isNull()
                               ? QStringLiteral(VPN_BUNDLE_DIR "/Contents/Resources/ovpncli")
                               : QFileInfo(option("--ovpncli")).absoluteFilePath();
    if (!QFile::exists(client)) {
        return fail("ovpncli is not built into the bundle");
    }
    // Only the figures go to standard output; the engine's lines are dropped.
    FILE* traceOut = fdopen(dup(fileno(stderr)), "w");
    g_errors = traceOut;
    if (!qEnvironmentVariableIsSet("ENGINE_CONNECT_VERBOSE")) {
        std::freopen("/dev/null", "w", stderr);
    }

    QTemporaryDir work;
    const QString pki = work.path() + QStringLiteral("/pki");
    const QString accounts = work.path() + QStringLiteral("/accounts");
    if (QProcess::execute(QStringLiteral(VPN_SOURCE_DIR "/tests/support/make-test-pki"), {pki}) !=
            0 ||
        !writeFile(accounts, "benchuser\tbench pass\n")) {
        return fail("cannot make the test PKI");
    }

    QProcess server;
    server.setProgram(QStringLiteral(VPN_SOURCE_DIR "/tests/support/openvpn-test-server"));
    server.setArguments({QStringLiteral("--dir"), work.path() + QStringLiteral("/server"),
                         QStringLiteral("--port"), QString::number(kServerPort),
                         QStringLiteral("--accounts"), accounts, QStringLiteral("--net"),
                         QStringLiteral("10.8.78.0"), QStringLiteral("--pki"), pki});
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start();
    QByteArray serverLog;
    if (!waitFor(
            [&] {
                serverLog += server.readAll();
                return serverLog.contains("Initialization Sequence Completed");
            },
            30000)) {
        return fail("the OpenVPN server did not start");
    }

    QFile caFile(pki + QStringLiteral("/ca.crt"));
    caFile.open(QIODevice::ReadOnly);
    // The configuration provider-api serves, with this server's port.
    const QString config =
        QStringLiteral("client\ndev tun\nproto udp\nremote 127.0.0.1 %1\nnobind\n"
                       "resolv-retry infinite\npersist-key\npersist-tun\n"
                       "remote-cert-tls server\n"
                       "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305\n"
                       "verb 3\nauth-user-pass\n<ca>\n%2\n</ca>\n")
            .arg(kServerPort)
            .arg(QString::fromLatin1(caFile.readAll().trimmed()));

    // A bundle of its own with the built ovpncli.
    const QString bundle = work.path() + QStringLiteral("/Bench.app");
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
    QFile::copy(client, bundle + QStringLiteral("/Contents/Resources/ovpncli"));
    QFile::setPermissions(bundle + QStringLiteral("/Contents/Resources/ovpncli"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    platform::Bundle::setMainBundlePath(bundle);
    AppStorageManager::sharedManager()->storeVPNCredentials(QStringLiteral("benchuser"),
                                                            QStringLiteral("bench pass"));

    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    auto clientsGone = [&] {
        QList<qint64> openvpns = processesNamed("openvpn");
        openvpns.removeAll(server.processId());
        return openvpns.isEmpty() && processesNamed("ovpncli").isEmpty();
    };

    // Each engine run's times since its start call, taken where they happen
    // (the state callback and the log run on the engine's threads).
    QElapsedTimer timer;
    std::atomic<qint64> connectedNs{-1};     // state 3 reported
    std::atomic<qint64> connectedLineNs{-1}; // the engine has read ovpncli's CONNECTED
    std::atomic<qint64> launchedNs{-1};      // sudo runs
    std::atomic<int> state{-1};
    // --trace: each engine run's log lines and state changes, on standard error.
    const bool trace = args.contains(QStringLiteral("--trace"));
    std::mutex traceMutex;
    QStringList traceLines;
    auto traceLine = [&](const QString& text) {
        std::lock_guard<std::mutex> lock(traceMutex);
        traceLines.append(
            QStringLiteral("%1 ms  %2").arg(timer.nsecsElapsed() / 1e6, 7, 'f', 2).arg(text));
    };
    const int logHook = platform::Log::addHook([&](const platform::LogRecord& record) {
        qint64 unset = -1;
        if (record.message.contains(QLatin1String("Output: CONNECTED"))) {
            connectedLineNs.compare_exchange_strong(unset, timer.nsecsElapsed());
        } else if (record.message.contains(QLatin1String("OpenVPN process started with sudo."))) {
            launchedNs.compare_exchange_strong(unset, timer.nsecsElapsed());
        }
        if (trace) {
            traceLine(record.message);
        }
    });
    engine->setOnConnectionStateChange([&](int s) {
        if (s == ZRVPNStatusConnected) {
            qint64 unset = -1;
            connectedNs.compare_exchange_strong(unset, timer.nsecsElapsed());
        }
        if (trace) {
            traceLine(QStringLiteral("state %1").arg(s));
        }
        state.store(s);
    });

    const QString credentials = work.path() + QStringLiteral("/alone-auth.txt");
    writeFile(credentials, "benchuser\nbench pass");
    QFile::setPermissions(credentials, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // openvpn alone and ovpncli alone (no engine, no sudo) read the same files.
    const QString configPath = work.path() + QStringLiteral("/client.ovpn");
    const QString configText = QString(config).replace(
        QStringLiteral("auth-user-pass"), QStringLiteral("auth-user-pass ") + credentials);
    writeFile(configPath, configText.toUtf8());
    QFile::setPermissions(configPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // The configuration as ovpncli renders it for openvpn (the IPv6 lines
    // added); openvpn alone reads the credentials from the file, openvpn with
    // the management interface asks for them there, as under ovpncli.
    ConfigCheck::Result checked = ConfigCheck::check(configText.toStdString());
    if (!checked.accepted) {
        return fail("ovpncli's check refuses the configuration");
    }
    ConfigCheck::keepIPv6Inside(&checked);
    const QString rendered = QString::fromStdString(ConfigCheck::render(checked));
    const QString renderedPath = work.path() + QStringLiteral("/rendered.ovpn");
    const QString renderedAlonePath = work.path() + QStringLiteral("/rendered-alone.ovpn");
    writeFile(renderedPath, rendered.toUtf8());
    writeFile(renderedAlonePath,
              QString(rendered)
                  .replace(QStringLiteral("\nauth-user-pass\n"),
                           QStringLiteral("\nauth-user-pass ") + credentials + QLatin1Char('\n'))
                  .toUtf8());
    const std::string socketPath = (work.path() + QStringLiteral("/management")).toStdString();
    std::vector<std::string> managedOpenVpn = {"/usr/sbin/openvpn"};
    for (const std::string& argument :
         OvpnClient::openVpnArguments(renderedPath.toStdString(), socketPath, false)) {
        managedOpenVpn.push_back(argument);
    }

    QList<double> engineTimes;
    QList<double> startCallTimes;
    QList<double> launchTimes;
    QList<double> lineToStateTimes;
    QList<double> sudoAloneTimes;
    QList<double> aloneTimes;
    QList<double> renderedTimes;
    QList<double> managedTimes;
    QList<double> clientTimes;
    QList<double> clientFilesRead; // ovpncli alone until it has read the caller's files
    // From openvpn's "Peer Connection Initiated" (the server has answered) to
    // connected: the part of openvpn's time that the tunnel's set-up takes,
    // without the handshake's spread.
    QList<double> aloneTails;
    QList<double> renderedTails;
    QList<double> managedTails;
    const std::string initialized = "Initialization Sequence Completed";
    const std::string peerAnswered = "Peer Connection Initiated";
    // Each step ends its programs and waits for them to be gone. From
    // tails, the time from the mark to the end, from marks the mark's own.
    auto measure = [&](const char* what, const TimedRun::Times& times, QList<double>* into,
                       QList<double>* tails, QList<double>* marks = nullptr) {
        if (times.done < 0) {
            serverLog += server.readAll();
            std::fprintf(g_errors,
                         "engine-connect: %s did not connect; its last output:\n%s\n"
                         "the server's last output:\n%s\n",
                         what, times.tail.c_str(), serverLog.right(6000).constData());
            return false;
        }
        if (!waitFor(clientsGone, 15000)) {
            std::fprintf(g_errors, "engine-connect: %s did not end\n", what);
            return false;
        }
        into->append(times.done);
        if (tails && times.mark >= 0) {
            tails->append(times.done - times.mark);
        }
        if (marks && times.mark >= 0) {
            marks->append(times.mark);
        }
        return true;
    };
    // When a round could find the server's addresses used up, it waits for
    // those of the clients gone to come free.
    QElapsedTimer sinceStart;
    sinceStart.start();
    QList<qint64> connectionTimes;
    auto waitForAddresses = [&] {
        const auto forgotten = [&] {
            while (!connectionTimes.isEmpty() &&
                   sinceStart.elapsed() - connectionTimes.first() > kAddressKeptMs) {
                connectionTimes.removeFirst();
            }
            return connectionTimes.size() + kConnectionsPerRound <= kAddressesInUse;
        };
        waitFor(forgotten, 2 * kAddressKeptMs);
        for (int n = 0; n < kConnectionsPerRound; ++n) {
            connectionTimes.append(sinceStart.elapsed());
        }
    };
    // They take turns, so that a change in the machine's load between them
    // does not bend the ratios.
    for (int i = 0; i < runs; ++i) {
        waitForAddresses();
        state.store(-1);
        connectedNs.store(-1);
        connectedLineNs.store(-1);
        launchedNs.store(-1);
        {
            std::lock_guard<std::mutex> lock(traceMutex);
            traceLines.clear(); // the previous stop's lines
            timer.start();
        }
        engine->startVPNConnectionWithConfigContent(config, QStringLiteral("Benchland"));
        startCallTimes.append(timer.nsecsElapsed() / 1e6);
        if (!waitFor([&] { return state.load() == ZRVPNStatusConnected; }, kConnectTimeoutMs)) {
            engine->stopVPNConnectionAndWait();
            return fail("the engine did not connect");
        }
        engineTimes.append(connectedNs.load() / 1e6);
        if (launchedNs.load() >= 0) {
            launchTimes.append(launchedNs.load() / 1e6);
        }
        if (connectedLineNs.load() >= 0) {
            lineToStateTimes.append((connectedNs.load() - connectedLineNs.load()) / 1e6);
        }
        if (trace) {
            std::lock_guard<std::mutex> lock(traceMutex);
            std::fprintf(traceOut, "run %d\n%s\n", i + 1, qPrintable(traceLines.join('\n')));
        }
        engine->stopVPNConnectionAndWait();
        if (!waitFor(clientsGone, 15000)) {
            return fail("a client did not end");
        }

        const bool measured =
            measure("sudo -n openvpn",
                    TimedRun::untilOutput({"/usr/bin/sudo", "-n", "/usr/sbin/openvpn", "--config",
                                           configPath.toStdString()},
                                          initialized, std::string(), kConnectTimeoutMs),
                    &sudoAloneTimes, nullptr) &&
            measure(
                "openvpn alone",
                TimedRun::untilOutput({"/usr/sbin/openvpn", "--config", configPath.toStdString()},
                                      initialized, peerAnswered, kConnectTimeoutMs),
                &aloneTimes, &aloneTails) &&
            measure("openvpn alone on the rendered configuration",
                    TimedRun::untilOutput(
                        {"/usr/sbin/openvpn", "--config", renderedAlonePath.toStdString()},
                        initialized, peerAnswered, kConnectTimeoutMs),
                    &renderedTimes, &renderedTails) &&
            measure("openvpn with the management interface",
                    TimedRun::untilManagementConnected(managedOpenVpn, socketPath, "benchuser",
                                                       "bench pass", peerAnswered,
                                                       kConnectTimeoutMs),
                    &managedTimes, &managedTails) &&
            measure("ovpncli alone",
                    TimedRun::untilOutput({client.toStdString(), configPath.toStdString()},
                                          "CONNECTED", "ovpncli: files read", kConnectTimeoutMs),
                    &clientTimes, nullptr, &clientFilesRead);
        if (!measured) {
            return 1;
        }
    }
    platform::Log::removeHook(logHook);
    engine->setOnConnectionStateChange([&state](int s) { state.store(s); });

    QList<double> keychainTimes;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        AppStorageManager::sharedManager()->getVpnCredentials();
        keychainTimes.append(timer.nsecsElapsed() / 1e6);
    }
    // What the engine does with each state before anyone hears of it: the
    // settings file is written (and synced) again. Here the settings are on
    // the test environment's tmpfs; a user's are on a disk, as the build
    // folder is.
    auto storeStates = [runs](QList<double>* into) {
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            AppStorageManager::sharedManager()->storeVPNStatus(i % 2 ? ZRVPNStatusConnected
                                                                     : ZRVPNStatusConnecting);
            into->append(timer.nsecsElapsed() / 1e6);
        }
    };
    QList<double> statusStoreTimes;
    storeStates(&statusStoreTimes);
    QList<double> diskStoreTimes;
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir onDisk(QStringLiteral(VPN_BUNDLE_DIR "/../engine-connect-settings-XXXXXX"));
    if (onDisk.isValid()) {
        qputenv("XDG_CONFIG_HOME", onDisk.path().toUtf8());
        storeStates(&diskStoreTimes);
        qputenv("XDG_CONFIG_HOME", configHome);
    }
    QList<double> sudoTimes;
    for (int i = 0; i < runs; ++i) {
        sudoTimes.append(TimedRun::untilOutput({"/usr/bin/sudo", "-n", "/bin/echo", "done"}, "done",
                                               std::string(), 10000)
                             .done);
    }

    server.terminate();
    server.waitForFinished(10000);

    const double engineMedian = median(engineTimes);
    const double sudoAloneMedian = median(sudoAloneTimes);
    const double aloneMedian = median(aloneTimes);
    std::printf("engine-connect: %d runs each\n", runs);
    std::printf("load average before: %s; after: %s\n", loadBefore.constData(),
                loadAverage().constData());
    std::printf("engine start to state 3: %s\n", spread(engineTimes).constData());
    std::printf("sudo -n openvpn alone to connected: %s\n", spread(sudoAloneTimes).constData());
    std::printf("openvpn alone to connected: %s\n", spread(aloneTimes).constData());
    std::printf("  openvpn alone on the configuration ovpncli renders: %s\n",
                spread(renderedTimes).constData());
    std::printf("  openvpn on it with ovpncli's management options, to the state CONNECTED: %s\n",
                spread(managedTimes).constData());
    std::printf("  ovpncli alone (no engine, no sudo) to CONNECTED: %s\n",
                spread(clientTimes).constData());
    std::printf("    of which to its line \"files read\" (start, guard, records, the files): %s\n",
                spread(clientFilesRead).constData());
    // The server's handshake spreads the whole runs by milliseconds; from
    // its answer on, the tunnel's own set-up is seen without it.
    std::printf("  openvpn from \"Peer Connection Initiated\" to connected, as given: %s\n",
                spread(aloneTails).constData());
    std::printf("    the same on the configuration ovpncli renders: %s\n",
                spread(renderedTails).constData());
    std::printf("    the same with the management interface, to the state CONNECTED: %s\n",
                spread(managedTails).constData());
    std::printf("  the engine's start call (files, keychain, launch, state 2): %s\n",
                spread(startCallTimes).constData());
    std::printf("    of which until sudo runs: %s\n", spread(launchTimes).constData());
    std::printf("  the engine from reading CONNECTED to state 3: %s\n",
                spread(lineToStateTimes).constData());
    std::printf("    storing a VPN status in the settings: %s\n",
                spread(statusStoreTimes).constData());
    std::printf("      the same with the settings in a folder on disk: %s\n",
                spread(diskStoreTimes).constData());
    std::printf("  reading the credentials from the keychain: %s\n",
                spread(keychainTimes).constData());
    std::printf("  sudo -n /bin/echo: %s\n", spread(sudoTimes).constData());

    // Each part is a difference of two medians. The IPv6 lines and the
    // management interface are taken from the runs' ends (after the server's
    // answer), which the handshake does not spread; ovpncli's own part holds
    // the rest, the handshake's spread included.
    const double ipv6Part = median(renderedTails) - median(aloneTails);
    const double managementPart = median(managedTails) - median(renderedTails);
    const double clientPart = median(clientTimes) - aloneMedian - ipv6Part - managementPart;
    const double sudoPart = sudoAloneMedian - aloneMedian;
    const double parts[] = {aloneMedian,
                            ipv6Part,
                            managementPart,
                            clientPart,
                            sudoPart,
                            median(launchTimes),
                            median(lineToStateTimes)};
    std::printf("where the engine's time goes (differences of medians):\n");
    std::printf("  openvpn alone:                                        %5.1f ms\n", parts[0]);
    std::printf("  + openvpn's work on the IPv6 lines ovpncli adds:      %5.1f ms\n", parts[1]);
    std::printf("  + openvpn's management interface as ovpncli drives it: %4.1f ms\n", parts[2]);
    std::printf("  + ovpncli's own work (start, guard, records, files):  %5.1f ms\n", parts[3]);
    std::printf("  + sudo (sudo -n openvpn alone - openvpn alone):       %5.1f ms\n", parts[4]);
    std::printf("  + the engine's start until sudo runs:                 %5.1f ms\n", parts[5]);
    std::printf("  + the engine from CONNECTED to state 3:               %5.1f ms\n", parts[6]);
    double sum = 0;
    for (const double part : parts) {
        sum += part;
    }
    std::printf("  = %.1f ms; measured engine start to state 3:         %5.1f ms\n", sum,
                engineMedian);
    std::printf("ratio engine / sudo -n openvpn alone: %.2f (aim: 1.08 on a quiet machine)\n",
                sudoAloneMedian > 0 ? engineMedian / sudoAloneMedian : 0.0);
    std::printf("ratio engine / openvpn alone: %.2f\n",
                aloneMedian > 0 ? engineMedian / aloneMedian : 0.0);
    return 0;
}
