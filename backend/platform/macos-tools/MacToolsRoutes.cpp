/*
 * Lists, deletes and adds default routes through single runs of netstat and route, and watches for
 * changes with a long-running "route monitor". The list is parsed from netstat's text, while
 * changes are judged by the exit code. A monitor owns its process, emits defaultRouteChanged as
 * matching output arrives, and ends the process on stop or destruction.
 */
#include "MacToolsRoutes.h"

#include "execute_manager.h"
#include "MacToolsOutput.h"
#include "ToolPaths.h"

#include <QProcess>

namespace platform {

namespace {

// The longest wait for one run of netstat.
constexpr int kNetstatTimeoutMs = 3000;

bool runRoute(const QStringList& arguments) {
    // Starts as a failure value, so a code that was never filled in is not taken for success.
    int exitCode = -1;
    const bool finished =
        execute_manager::execute_and_wait(toolPath(Tool::Route), arguments, &exitCode);
    return finished && exitCode == 0;
}

// "route monitor", judged one read at a time.
class MacToolsRouteMonitor : public RouteMonitor {
public:
    MacToolsRouteMonitor() {
        // Only standard output is read; errors would pile up unread.
        process_.setStandardErrorFile(QProcess::nullDevice());
        // Reading empties the buffer: each chunk is judged once, and nothing is carried over to
        // the next.
        connect(&process_, &QProcess::readyReadStandardOutput, this, [this] {
            const QString text = QString::fromUtf8(process_.readAllStandardOutput());
            if (macos::isDefaultRouteChange(text)) {
                emit defaultRouteChanged(text);
            }
        });
    }
    ~MacToolsRouteMonitor() override { stop(); }

    // The pointer is written without a check, so it must not be null.
    bool start(QString* what) override {
        process_.start(toolPath(Tool::Route), {QStringLiteral("monitor")}, QIODevice::ReadOnly);
        *what = QString::number(process_.processId());
        return process_.waitForStarted(kNetstatTimeoutMs);
    }
    // Does nothing when the process is not running, so the destructor may follow an earlier stop.
    // Otherwise it blocks for up to two seconds.
    void stop() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(1000)) {
                process_.kill();
                process_.waitForFinished(1000);
            }
        }
    }

private:
    QProcess process_;
};

} // namespace

bool MacToolsRoutes::defaultRoutes(QList<DefaultRoute>* routes) {
    // Cleared first, so a failed run leaves an empty list and not the old routes.
    routes->clear();
    QProcess process;
    process.start(toolPath(Tool::Netstat),
                  {QStringLiteral("-rn"), QStringLiteral("-f"), QStringLiteral("inet")},
                  QIODevice::ReadOnly);
    // This is also false when netstat could not be started. True with an empty list means that no
    // default gateway was found.
    if (!process.waitForFinished(kNetstatTimeoutMs)) {
        process.kill();
        process.waitForFinished(500);
        return false;
    }
    for (const QString& gateway :
         macos::parseDefaultGateways(QString::fromUtf8(process.readAllStandardOutput()))) {
        routes->append(DefaultRoute{gateway, QString(), 0});
    }
    return true;
}

bool MacToolsRoutes::deleteDefaultRoute(const DefaultRoute& route) {
    // The command names only the default destination, so the given route does not select which one
    // goes.
    Q_UNUSED(route);
    return runRoute({QStringLiteral("delete"), QStringLiteral("default")});
}

bool MacToolsRoutes::addDefaultRoute(const QString& gateway) {
    return runRoute({QStringLiteral("add"), QStringLiteral("default"), gateway});
}

std::unique_ptr<RouteMonitor> MacToolsRoutes::createMonitor() {
    return std::make_unique<MacToolsRouteMonitor>();
}

} // namespace platform
