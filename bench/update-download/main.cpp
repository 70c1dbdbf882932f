// update-download: the client core's peak memory while the update manager
// downloads a large package from provider-api over HTTPS, checks its signature
// on a private copy and hands it to the update helper (the tests' stand-in),
// next to the package's size. The aim: growth under 20 MB whatever the size.
//
// Test build only, inside the test environment (it runs sudo):
//   cmake --build build --target update-download provider-api
//   bash scripts/test-env build/bench/update-download/update-download [--sizes 20,200] [--dir DIR]
//
// The files (package, download, private copy) go to DIR, by default a folder
// in the build tree, so that they take disk and not memory.
#include "AppUpdateManager.h"
#include "Bundle.h"
#include "BundleFixture.h"
#include "HttpsProvider.h"
#include "NotificationCenter.h"
#include "UpdateTestKit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// A value of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 statusKb(const QByteArray& key) {
    for (const QByteArray& line : kit::readFile(QStringLiteral("/proc/self/status")).split('\n')) {
        if (line.startsWith(key + ':')) {
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Sets the peak (VmHWM) back to the present size.
bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

bool writePackage(const QString& path, qint64 megabytes) {
    QFile random(QStringLiteral("/dev/urandom"));
    QFile out(path);
    if (!random.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray block = random.read(1 << 20);
    for (qint64 i = 0; i < megabytes; ++i) {
        // Every megabyte differs a little, so nothing along the way can fold them.
        QByteArray chunk = block;
        chunk.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
        if (out.write(chunk) != chunk.size()) {
            return false;
        }
    }
    return true;
}

struct Run {
    bool installed = false;
    double seconds = 0;
    qint64 baselineKb = 0;
    qint64 peakKb = 0;
};

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QList<qint64> sizes{20, 200};
    QString base = QStringLiteral(VPN_BINARY_DIR "/bench/update-download");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--sizes")) {
            sizes.clear();
            for (const QString& size : args.at(i + 1).split(QLatin1Char(','))) {
                sizes << size.toLongLong();
            }
        } else if (args.at(i) == QLatin1String("--dir")) {
            base = args.at(i + 1);
        }
    }
    QDir().mkpath(base);
    QTemporaryDir dir(base + QStringLiteral("/run-XXXXXX"));
    if (!dir.isValid() || !kit::useOwnFolders(dir.filePath(QStringLiteral("user")))) {
        std::fprintf(stderr, "update-download: cannot make the work folder in %s\n",
                     qPrintable(base));
        return 1;
    }
    if (!kit::makeKeyPair(dir.path(), QStringLiteral("release"))) {
        std::fprintf(stderr, "update-download: cannot make the keys\n");
        return 1;
    }
    BundleFixture bundle;
    bundle.writeInfo({{"CFBundleIdentifier", "vaz.urozereder.udu.vav"},
                      {"CFBundleShortVersionString", "2.1"},
                      {"CFBundleVersion", "45"}});
    bundle.writeResource(QStringLiteral("UpdateSigningKey.pem"),
                         kit::readFile(dir.filePath(QStringLiteral("release.pub"))));
    platform::Bundle::setMainBundlePath(bundle.path());
    QFile::link(QStringLiteral(VPN_SOURCE_DIR "/tests/client/update/stand-in-update-helper"),
                bundle.resourcePath() + QStringLiteral("/calvenor-update"));

    QObject context;
    bool failed = false;
    bool terminated = false;
    platform::NotificationCenter::defaultCenter()->addObserver(
        AppUpdateManager::NotificationAppReady, &context,
        [&failed](const platform::Notification&) { failed = true; });
    AppUpdateManager::setApplicationTerminator([&terminated] { terminated = true; });

    std::printf("%10s %14s %12s %14s %10s %10s\n", "package", "RSS before", "peak RSS", "growth",
                "time", "MB/s");
    int status = 0;
    for (const qint64 megabytes : sizes) {
        const QString package = dir.filePath(QStringLiteral("package.deb"));
        HttpsProvider provider;
        if (!writePackage(package, megabytes) ||
            !provider.start(dir.path(),
                            {QStringLiteral("--package"), package, QStringLiteral("--signing-key"),
                             dir.filePath(QStringLiteral("release.pem"))})) {
            std::fprintf(stderr, "update-download: cannot serve a %lld MB package\n", megabytes);
            return 1;
        }
        bundle.writeResource(
            QStringLiteral("CommonConfig.plist"),
            QVariantMap{
                {"UpdateUrlLatestVersion", provider.url() + QStringLiteral("/update/latest")},
                {"Update Url Direct",
                 provider.url() + QStringLiteral("/update/VPNbyCalvenor.deb")}});

        // A version check first, so TLS and the loader are set up before the baseline.
        bool checked = false;
        AppUpdateManager::checkForUpdateWithCompletion([&checked](bool) { checked = true; });
        waitUntil([&checked] { return checked; }, 60000);

        failed = terminated = false;
        Run run;
        run.baselineKb = statusKb("VmRSS");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        AppUpdateManager::downloadAndInstallPKG();
        const bool ended = waitUntil([&] { return failed || terminated; }, 30 * 60 * 1000);
        run.seconds = timer.elapsed() / 1000.0;
        run.peakKb = statusKb("VmHWM");
        run.installed = ended && terminated;

        const double growthMb = (run.peakKb - run.baselineKb) / 1024.0;
        std::printf("%7lld MB %11.1f MB %9.1f MB %11.1f MB %8.1f s %10.1f%s\n", megabytes,
                    run.baselineKb / 1024.0, run.peakKb / 1024.0, growthMb, run.seconds,
                    megabytes / run.seconds, run.installed ? "" : "  (the update failed)");
        std::fflush(stdout);
        if (!run.installed) {
            status = 1;
        }
        QFile::remove(package);
        QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
            .removeRecursively();
    }
    std::printf("aim: growth under 20 MB whatever the package size\n");
    return status;
}
