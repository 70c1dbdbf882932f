// map-animation-cpu: what playing the main panel's map pictures costs, in CPU
// time of the client process (and of the X server, when it can be found),
// with the pictures in platform::ImageView at the panel's size in a real window.
//
// It needs an X display; the test environment has one:
//   cmake --build build --target map-animation-cpu
//   bash scripts/test-env build/bench/map-animation/map-animation-cpu [--seconds N] [--fps N]
// --fps plays at another frame rate than ImageView's own, to show what the
// frame rate weighs.
//
// Looks measured: a reference picture whose only animation is one small dot
// (what ImageView's playing costs whatever the picture), the still map alone
// (disconnected), the "connecting" map playing (connecting), and the still map
// with each region picture playing over it (connected, the look that stays on
// while the user is connected).
#include "Appearance.h"
#include "Bundle.h"
#include "Image.h"
#include "ImageView.h"
#include "NamedColor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// The X server's pid, when this program runs beside it in the test environment.
qint64 xServerPid() {
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) {
            continue;
        }
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Xvfb") {
            return pid;
        }
    }
    return -1;
}

double otherProcessCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis; utime and stime are the
    // 14th and 15th fields of the line.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    return (fields[11].toDouble() + fields[12].toDouble()) / sysconf(_SC_CLK_TCK);
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

void run(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Look {
    QString name;
    QString still;    // the still map view's image, empty: hidden
    QString animated; // the playing view's image, empty: none
};

// A reference: a picture on the map's canvas whose only animation is one small
// dot, so its cost is what ImageView's playing costs whatever the picture.
QString writeDotPicture(const QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("dot.svg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QString();
    }
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1010\" height=\"666\" "
               "viewBox=\"0 0 1010 666\"><circle cx=\"500\" cy=\"300\" r=\"3\" "
               "fill=\"#22C58B\"><animateColor attributeName=\"fill\" "
               "values=\"#22C58B;#FFFFFF;#22C58B\" dur=\"2s\" repeatCount=\"indefinite\"/>"
               "</circle></svg>");
    return path;
}

} // namespace

int main(int argc, char** argv) {
    platform::Appearance::prepareApplication();
    QApplication app(argc, argv);
    platform::Bundle::setMainBundlePath(QStringLiteral(VPN_BUNDLE_DIR));
    platform::Appearance::apply(&app);
    const QStringList args = app.arguments();
    auto option = [&args](const char* name, int fallback) {
        const int at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? qMax(1, args[at + 1].toInt()) : fallback;
    };
    const int seconds = option("--seconds", 6);
    const int fps = option("--fps", 0);

    // The panel: the window's size, the map in the middle at its full height.
    QWidget panel;
    panel.setFixedSize(522, 319);
    panel.setAutoFillBackground(true);
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, platform::NamedColor::named(QStringLiteral("Background")));
    panel.setPalette(palette);
    platform::ImageView still(&panel);
    platform::ImageView animated(&panel);
    for (platform::ImageView* view : {&still, &animated}) {
        view->setGeometry(panel.rect());
        view->setImageScaling(platform::ImageView::ProportionallyUpOrDown);
    }
    PaintCounter counter;
    animated.installEventFilter(&counter);
    panel.show();
    run(500);

    const QTemporaryDir folder;
    QVector<Look> looks{
        {QStringLiteral("reference: one animated dot"), QStringLiteral("map_world"),
         writeDotPicture(folder)},
        {QStringLiteral("disconnected: map_world"), QStringLiteral("map_world"), {}},
        {QStringLiteral("connecting: connecting"), {}, QStringLiteral("connecting")}};
    for (const char* region : {"eu", "ukraine", "india", "korea", "us", "brasil", "africa",
                               "eastasia", "mexico", "australia"}) {
        const QString image = QStringLiteral("map_region_%1").arg(region);
        looks.append({QStringLiteral("connected: ") + image, QStringLiteral("map_world"), image});
    }

    const qint64 xServer = xServerPid();
    still.setImageName(QStringLiteral("map_world"));
    std::printf("map pictures in ImageView at %dx%d (map %dx%d), %d s each%s\n", panel.width(),
                panel.height(), still.imageRect().width(), still.imageRect().height(), seconds,
                fps > 0 ? qPrintable(QStringLiteral(", played at %1 frames/s").arg(fps)) : "");
    std::printf("%-34s %12s %10s %12s\n", "look", "client CPU", "frames/s", "X server");
    double worstConnected = 0;
    for (const Look& look : looks) {
        still.setImageName(look.still);
        still.setVisible(!look.still.isEmpty());
        animated.setAnimates(false);
        animated.setImage(look.animated.startsWith('/') ? platform::Image::fromFile(look.animated)
                                                        : platform::Image::named(look.animated));
        animated.setVisible(!look.animated.isEmpty());
        animated.setAnimates(!look.animated.isEmpty());
        if (fps > 0) {
            for (QSvgRenderer* renderer : animated.findChildren<QSvgRenderer*>()) {
                // Qt 5.15 starts the renderer's timer when it loads a
                // document, at the frame rate it has then.
                renderer->setFramesPerSecond(fps);
                renderer->load(animated.image().path());
            }
        }
        run(700); // first paints and caches are not what a look costs over time

        counter.paints = 0;
        QElapsedTimer wall;
        wall.start();
        const double cpu = processCpuSeconds();
        const double xCpu = otherProcessCpuSeconds(xServer);
        run(seconds * 1000);
        const double elapsed = wall.elapsed() / 1000.0;
        const double share = 100 * (processCpuSeconds() - cpu) / elapsed;
        const double xShare =
            xCpu < 0 ? -1 : 100 * (otherProcessCpuSeconds(xServer) - xCpu) / elapsed;
        if (look.name.startsWith(QLatin1String("connected"))) {
            worstConnected = qMax(worstConnected, share);
        }
        QString x = xShare < 0 ? QStringLiteral("n/a") : QString::asprintf("%.1f %%", xShare);
        std::printf("%-34s %10.1f %% %10.1f %12s\n", qPrintable(look.name), share,
                    counter.paints / elapsed, qPrintable(x));
        std::fflush(stdout);
    }
    std::printf("idle while connected, worst region: %.1f %% of one core\n", worstConnected);
    return 0;
}
