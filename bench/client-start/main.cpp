// client-start: how fast "VPN by Calvenor" shows its window and what it costs
// while it idles, over repeated runs on the X display of DISPLAY (Xvfb in the
// test environment):
//  - time from exec to the first paint of the main window (seen through the X
//    server's Damage extension, so the figure is the server's, not the app's);
//  - resident memory of the application after --memory-after seconds idle;
//  - CPU time it used over the next --cpu-seconds seconds, as a share of one core.
// Without a backend the app idles on the splash behind its offline alert; with
// --provider-api PATH it starts that stand-in on the client's backend address
// (127.0.0.1:18080) for all runs, so the app idles on the home, disconnected.
// Each run starts in a fresh home, as a first launch. Aims: 300 ms, 90 MB, 0.5 %.
//
// Usage: client-start [--runs N] [--idle-runs M] [--memory-after S]
//                     [--cpu-seconds S] [--app PATH] [--provider-api PATH]
//   e.g. bash scripts/test-env build/bench/client-start/client-start --runs 20

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <X11/extensions/Xdamage.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

const char* kTitle = "VPN by Calvenor";
constexpr int kMinimumWindowWidth = 100; // the tray icon bears the same name

struct Options {
    int runs = 10;
    int idleRuns = 1;
    int memoryAfterSeconds = 30;
    int cpuSeconds = 60;
    QString app = QStringLiteral(VPN_BUNDLE_DIR "/Contents/MacOS/VPN by Calvenor");
    QString providerApi;
};

bool parseOptions(const QStringList& arguments, Options* options) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString name = arguments.at(i);
        if (i + 1 >= arguments.size()) {
            return false;
        }
        const QString value = arguments.at(++i);
        bool ok = true;
        if (name == QLatin1String("--runs")) {
            options->runs = value.toInt(&ok);
        } else if (name == QLatin1String("--idle-runs")) {
            options->idleRuns = value.toInt(&ok);
        } else if (name == QLatin1String("--memory-after")) {
            options->memoryAfterSeconds = value.toInt(&ok);
        } else if (name == QLatin1String("--cpu-seconds")) {
            options->cpuSeconds = value.toInt(&ok);
        } else if (name == QLatin1String("--app")) {
            options->app = value;
        } else if (name == QLatin1String("--provider-api")) {
            options->providerApi = value;
        } else {
            return false;
        }
        if (!ok) {
            return false;
        }
    }
    return options->runs >= 0 && options->idleRuns >= 0 && options->memoryAfterSeconds >= 0 &&
           options->cpuSeconds > 0;
}

// Watches the display for the application's window and its first paint.
class PaintWatch {
public:
    bool open() {
        m_display = XOpenDisplay(nullptr);
        if (!m_display || !XDamageQueryExtension(m_display, &m_damageEvent, &m_damageError)) {
            return false;
        }
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
        return true;
    }
    ~PaintWatch() {
        if (m_display) {
            XCloseDisplay(m_display);
        }
    }

    // Forgets windows of earlier runs.
    void reset() {
        drain();
        for (const auto& watched : m_damages) {
            XDamageDestroy(m_display, watched.second);
        }
        m_damages.clear();
        XSync(m_display, True);
    }

    // Waits until a window titled kTitle, of the main window's size, is drawn
    // into; false after timeoutMs.
    bool waitForFirstPaint(int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == CreateNotify) {
                    // Every new top-level window is watched from its creation on,
                    // so that no paint goes by before the watch.
                    const Window window = event.xcreatewindow.window;
                    m_damages.push_back(
                        {window, XDamageCreate(m_display, window, XDamageReportNonEmpty)});
                } else if (event.type == m_damageEvent + XDamageNotify) {
                    const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
                    XDamageSubtract(m_display, damage->damage, None, None);
                    if (isMainWindow(damage->drawable)) {
                        return true;
                    }
                }
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 20);
        }
        return false;
    }

private:
    void drain() {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    bool isMainWindow(Window window) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes) ||
            attributes.map_state != IsViewable || attributes.width < kMinimumWindowWidth) {
            return false;
        }
        char* name = nullptr;
        const bool named = XFetchName(m_display, window, &name) && name;
        const bool ours = named && std::strcmp(name, kTitle) == 0;
        if (name) {
            XFree(name);
        }
        return ours;
    }

    Display* m_display = nullptr;
    int m_damageEvent = 0;
    int m_damageError = 0;
    std::vector<std::pair<Window, Damage>> m_damages;
};

int ignoreXErrors(Display*, XErrorEvent*) {
    return 0; // windows of other programs may vanish while we look at them
}

QProcessEnvironment freshHome(const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        environment.insert(QString::fromLatin1(name), path);
    }
    return environment;
}

qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// User and system time of the process, in clock ticks.
qint64 cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state(0) ... utime(11) stime(12).
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

bool stopApp(QProcess& app) {
    if (app.state() == QProcess::NotRunning) {
        return true;
    }
    app.terminate();
    if (app.waitForFinished(20000)) {
        return true;
    }
    app.kill();
    app.waitForFinished(5000);
    return false;
}

struct Run {
    double firstPaintMs = -1;
    double residentMiB = -1;
    double cpuPercent = -1;
};

bool runOnce(const Options& options, PaintWatch& watch, bool idle, Run* result) {
    QTemporaryDir home;
    QProcess app;
    app.setProcessEnvironment(freshHome(home.path()));
    app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    app.setStandardErrorFile(home.path() + QStringLiteral("/stderr.txt"));
    watch.reset();
    QElapsedTimer sinceExec;
    sinceExec.start();
    app.start(options.app, QStringList());
    if (!app.waitForStarted(10000) || !watch.waitForFirstPaint(30000)) {
        std::fprintf(stderr, "client-start: no window within 30 s\n");
        stopApp(app);
        return false;
    }
    result->firstPaintMs = double(sinceExec.nsecsElapsed()) / 1e6;
    if (idle) {
        const qint64 pid = app.processId();
        QThread::sleep(ulong(options.memoryAfterSeconds));
        result->residentMiB = double(residentKiB(pid)) / 1024.0;
        const qint64 before = cpuTicks(pid);
        QElapsedTimer window;
        window.start();
        QThread::sleep(ulong(options.cpuSeconds));
        const qint64 after = cpuTicks(pid);
        const double seconds = double(window.nsecsElapsed()) / 1e9;
        result->cpuPercent =
            100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / seconds;
    }
    if (!stopApp(app) || app.exitCode() != 0) {
        std::fprintf(stderr, "client-start: the application did not end cleanly (%s %d):\n%s\n",
                     app.exitStatus() == QProcess::NormalExit ? "exit code" : "signal",
                     app.exitCode(),
                     QFile(home.path() + QStringLiteral("/stderr.txt")).open(QIODevice::ReadOnly)
                         ? "see below"
                         : "");
        QFile errors(home.path() + QStringLiteral("/stderr.txt"));
        if (errors.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s\n", errors.readAll().right(2000).constData());
        }
        return false;
    }
    return true;
}

// Starts the backend stand-in on the client's backend address and waits for its
// ready line.
bool startProviderApi(const QString& program, QProcess& provider) {
    provider.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    provider.start(program, {QStringLiteral("--port"), QStringLiteral("18080"),
                             QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    if (!provider.waitForStarted(10000)) {
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && provider.state() == QProcess::Running) {
        if (provider.canReadLine() || provider.waitForReadyRead(1000)) {
            if (provider.readLine().contains("listening on")) {
                provider.closeReadChannel(QProcess::StandardOutput);
                return true;
            }
        }
    }
    return false;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const size_t index = size_t(share * double(values.size() - 1) + 0.5);
    return values.at(std::min(index, values.size() - 1));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    if (!parseOptions(app.arguments(), &options)) {
        std::fprintf(stderr, "usage: client-start [--runs N] [--idle-runs M] [--memory-after S] "
                             "[--cpu-seconds S] [--app PATH] [--provider-api PATH]\n");
        return 2;
    }
    XSetErrorHandler(ignoreXErrors);
    PaintWatch watch;
    if (!watch.open()) {
        std::fprintf(stderr, "client-start: no X display with the Damage extension\n");
        return 1;
    }

    QProcess provider;
    if (!options.providerApi.isEmpty() && !startProviderApi(options.providerApi, provider)) {
        std::fprintf(stderr, "client-start: %s did not start on 127.0.0.1:18080\n",
                     qPrintable(options.providerApi));
        return 1;
    }
    std::printf("idle state: %s\n", options.providerApi.isEmpty()
                                        ? "splash behind the offline alert (no backend)"
                                        : "home, disconnected (backend stand-in up)");

    std::vector<double> paints;
    std::vector<double> resident;
    std::vector<double> cpu;
    const int total = options.runs + options.idleRuns;
    for (int i = 0; i < total; ++i) {
        const bool idle = i >= options.runs;
        Run run;
        if (!runOnce(options, watch, idle, &run)) {
            stopApp(provider);
            return 1;
        }
        paints.push_back(run.firstPaintMs);
        if (idle) {
            resident.push_back(run.residentMiB);
            cpu.push_back(run.cpuPercent);
        }
        std::printf("run %d: first paint %.1f ms", i + 1, run.firstPaintMs);
        if (idle) {
            std::printf(", resident %.1f MiB after %d s idle, CPU %.3f %% over %d s",
                        run.residentMiB, options.memoryAfterSeconds, run.cpuPercent,
                        options.cpuSeconds);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    if (!paints.empty()) {
        std::printf("first paint over %zu runs: min %.1f ms, median %.1f ms, p90 %.1f ms, max "
                    "%.1f ms (aim 300 ms)\n",
                    paints.size(), *std::min_element(paints.begin(), paints.end()),
                    percentile(paints, 0.5), percentile(paints, 0.9),
                    *std::max_element(paints.begin(), paints.end()));
    }
    if (!resident.empty()) {
        std::printf("resident memory after %d s idle: max %.1f MiB over %zu runs (aim 90 MB)\n",
                    options.memoryAfterSeconds, *std::max_element(resident.begin(), resident.end()),
                    resident.size());
        std::printf("CPU over %d s idle: median %.3f %%, max %.3f %% of one core over %zu runs "
                    "(aim 0.5 %%)\n",
                    options.cpuSeconds, percentile(cpu, 0.5),
                    *std::max_element(cpu.begin(), cpu.end()), cpu.size());
    }
    stopApp(provider);
    return 0;
}
