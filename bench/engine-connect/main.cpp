// engine-connect: how long the engine takes from its start to state 3
// (connected), against "sudo -n openvpn" alone (what a user would type by
// hand) and openvpn alone, connecting with the same configuration.
//
// It needs a tun device and root, so it runs inside the test environment:
//   cmake --build build --target engine-connect ovpncli
//   bash scripts/test-env build/bench/engine-connect/engine-connect [--runs N] [--trace]
//
// It starts a real OpenVPN server (tests/support/openvpn-test-server) on
// loopback, runs the engine (sudo, ovpncli, openvpn), sudo with openvpn,
// openvpn alone and ovpncli alone N times each, taking turns, and prints the
// medians and the engine's ratios, with the machine's load before and after
// (the figures mean little on a busy machine). It gives itself an empty /run
// (a mount view of its own): ovpncli keeps its records there as root.
#include "AppStorageManager.h"
#include "Bundle.h"
#include "Log.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const int n = values.size();
    if (n == 0) {
        return 0;
    }
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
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
    int runs = 10;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--runs"));
    if (at > 0 && at + 1 < args.size()) {
        runs = std::max(1, args.at(at + 1).toInt());
    }
    if (qgetenv("VPN_TEST_ENV") != "1") {
        return fail("run it inside scripts/test-env (it needs a tun device)");
    }
    const QByteArray loadBefore = loadAverage();
    const QString client = QStringLiteral(VPN_BUNDLE_DIR "/Contents/Resources/ovpncli");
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
    std::atomic<int> state{-1};
    engine->setOnConnectionStateChange([&state](int s) { state.store(s); });
    auto clientsGone = [&] {
        QList<qint64> openvpns = processesNamed("openvpn");
        openvpns.removeAll(server.processId());
        return openvpns.isEmpty() && processesNamed("ovpncli").isEmpty();
    };

    // --trace: each engine run's log lines and state changes with their time
    // since the start call, on standard error.
    const bool trace = args.contains(QStringLiteral("--trace"));
    QElapsedTimer timer;
    std::mutex traceMutex;
    QStringList traceLines;
    auto traceLine = [&](const QString& text) {
        std::lock_guard<std::mutex> lock(traceMutex);
        traceLines.append(
            QStringLiteral("%1 ms  %2").arg(timer.nsecsElapsed() / 1e6, 7, 'f', 2).arg(text));
    };
    int traceHook = -1;
    if (trace) {
        traceHook = platform::Log::addHook(
            [&](const platform::LogRecord& record) { traceLine(record.message); });
        engine->setOnConnectionStateChange([&](int s) {
            traceLine(QStringLiteral("state %1").arg(s));
            state.store(s);
        });
    }

    const QString credentials = work.path() + QStringLiteral("/alone-auth.txt");
    writeFile(credentials, "benchuser\nbench pass");
    QFile::setPermissions(credentials, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // openvpn alone and ovpncli alone (no engine, no sudo) read the same files.
    const QString configPath = work.path() + QStringLiteral("/client.ovpn");
    writeFile(configPath, QString(config)
                              .replace(QStringLiteral("auth-user-pass"),
                                       QStringLiteral("auth-user-pass ") + credentials)
                              .toUtf8());
    QFile::setPermissions(configPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Milliseconds until the program prints the text, or -1.
    auto timeUntil = [](const QString& program, const QStringList& arguments,
                        const QByteArray& text) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        process.start(program, arguments);
        const bool seen = waitFor(
            [&] {
                out += process.readAll();
                return out.contains(text);
            },
            30000);
        const double ms = timer.nsecsElapsed() / 1e6;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        return seen ? ms : -1.0;
    };

    // The three take turns, so that a change in the machine's load between
    // them does not bend the ratio.
    QList<double> engineTimes;
    QList<double> startCallTimes;
    QList<double> sudoAloneTimes;
    QList<double> aloneTimes;
    QList<double> clientTimes;
    for (int i = 0; i < runs; ++i) {
        state.store(-1);
        {
            std::lock_guard<std::mutex> lock(traceMutex);
            traceLines.clear(); // the previous stop's lines
            timer.start();
        }
        engine->startVPNConnectionWithConfigContent(config, QStringLiteral("Benchland"));
        startCallTimes.append(timer.nsecsElapsed() / 1e6);
        if (!waitFor([&] { return state.load() == ZRVPNStatusConnected; }, 30000)) {
            engine->stopVPNConnection();
            return fail("the engine did not connect");
        }
        engineTimes.append(timer.nsecsElapsed() / 1e6);
        if (trace) {
            std::lock_guard<std::mutex> lock(traceMutex);
            std::fprintf(traceOut, "run %d\n%s\n", i + 1, qPrintable(traceLines.join('\n')));
        }
        engine->stopVPNConnection();
        if (!waitFor(clientsGone, 15000)) {
            return fail("a client did not end");
        }

        const double sudoAlone =
            timeUntil(QStringLiteral("/usr/bin/sudo"),
                      {QStringLiteral("-n"), QStringLiteral("/usr/sbin/openvpn"),
                       QStringLiteral("--config"), configPath},
                      "Initialization Sequence Completed");
        if (sudoAlone < 0 || !waitFor(clientsGone, 15000)) {
            return fail("sudo -n openvpn did not connect or end");
        }
        sudoAloneTimes.append(sudoAlone);

        const double alone =
            timeUntil(QStringLiteral("/usr/sbin/openvpn"), {QStringLiteral("--config"), configPath},
                      "Initialization Sequence Completed");
        if (alone < 0 || !waitFor(clientsGone, 15000)) {
            return fail("openvpn alone did not connect or end");
        }
        aloneTimes.append(alone);

        const double clientAlone = timeUntil(client, {configPath}, "CONNECTED");
        if (clientAlone < 0 || !waitFor(clientsGone, 15000)) {
            return fail("ovpncli alone did not connect or end");
        }
        clientTimes.append(clientAlone);
    }
    if (trace) {
        platform::Log::removeHook(traceHook);
        engine->setOnConnectionStateChange([&state](int s) { state.store(s); });
    }

    QList<double> keychainTimes;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        AppStorageManager::sharedManager()->getVpnCredentials();
        keychainTimes.append(timer.nsecsElapsed() / 1e6);
    }
    QList<double> sudoTimes;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        QProcess::execute(QStringLiteral("/usr/bin/sudo"),
                          {QStringLiteral("-n"), QStringLiteral("/bin/true")});
        sudoTimes.append(timer.nsecsElapsed() / 1e6);
    }

    server.terminate();
    server.waitForFinished(10000);

    const double engineMedian = median(engineTimes);
    const double sudoAloneMedian = median(sudoAloneTimes);
    const double aloneMedian = median(aloneTimes);
    std::printf("engine-connect: %d runs each\n", runs);
    std::printf("load average before: %s; after: %s\n", loadBefore.constData(),
                loadAverage().constData());
    std::printf("engine start to state 3, median: %.1f ms\n", engineMedian);
    std::printf("sudo -n openvpn alone to connected, median: %.1f ms\n", sudoAloneMedian);
    std::printf("openvpn alone to connected, median: %.1f ms\n", aloneMedian);
    std::printf("  of which the start call (files, keychain, launch), median: %.1f ms\n",
                median(startCallTimes));
    std::printf("  ovpncli alone (no engine, no sudo) to CONNECTED, median: %.1f ms\n",
                median(clientTimes));
    // What ovpncli adds to openvpn: its start-up, the check, the files, the
    // launch of openvpn and the management exchange.
    std::printf("  ovpncli's own share (ovpncli alone - openvpn alone): %.1f ms\n",
                median(clientTimes) - aloneMedian);
    std::printf("  reading the credentials from the keychain, median: %.1f ms\n",
                median(keychainTimes));
    std::printf("  sudo -n /bin/true, median: %.1f ms\n", median(sudoTimes));
    std::printf("ratio engine / sudo -n openvpn alone: %.2f (aim: 1.08 on a quiet machine)\n",
                sudoAloneMedian > 0 ? engineMedian / sudoAloneMedian : 0.0);
    std::printf("ratio engine / openvpn alone: %.2f\n",
                aloneMedian > 0 ? engineMedian / aloneMedian : 0.0);
    return 0;
}
