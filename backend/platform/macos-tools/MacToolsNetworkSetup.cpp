/*
 * Answers questions about the primary network service and changes DNS, DHCP, Wi-Fi power and the
 * tunnel driver by running macOS command line tools. Scutil and ipconfig go through runTool, which
 * feeds an optional script to standard input and waits for a bounded time; the other tools go
 * through execute_manager. Values are picked out of the printed text by the functions of
 * MacToolsOutput. The class keeps no state: every query starts a new process, so two queries in a
 * row may describe different moments.
 */
#include "MacToolsNetworkSetup.h"

#include "execute_manager.h"
#include "MacToolsOutput.h"
#include "ToolPaths.h"

#include <QDebug>
#include <QProcess>

namespace platform {

namespace {

// The longest wait for one run of scutil or ipconfig.
constexpr int kToolTimeoutMs = 3000;

// The closing "quit" matters: runTool leaves the input channel open, so scutil gets no end of
// input and would otherwise run into the timeout.
const QString kGlobalIPv4Script = QStringLiteral("show State:/Network/Global/IPv4\nquit\n");

// Ends a tool that outlived its time: politely first, then for good.
void cutShort(QProcess& process) {
    process.terminate();
    // Both waits are short, so ending a stubborn tool adds about one second at most.
    if (!process.waitForFinished(500)) {
        process.kill();
        process.waitForFinished(500);
    }
}

// Blocks the caller for up to 3 s to start, 3 s to run and about 1 s to end the tool. One that
// does not start yields a null string, and the exit code is not looked at.
QString runTool(Tool tool, const QStringList& arguments, const QString& input) {
    QProcess process;
    process.start(toolPath(tool), arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(kToolTimeoutMs)) {
        return QString();
    }
    if (!input.isEmpty()) {
        process.write(input.toUtf8());
    }
    if (!process.waitForFinished(kToolTimeoutMs)) {
        cutShort(process);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString serviceSetupScript(const QString& serviceId) {
    return QStringLiteral("show Setup:/Network/Service/%1/IPv4\nquit\n").arg(serviceId);
}

} // namespace

QString MacToolsNetworkSetup::runScutil(const QString& script) {
    return runTool(Tool::Scutil, {}, script);
}

// Without a primary network scutil prints no such line, and the result is empty.
QString MacToolsNetworkSetup::primaryInterface() {
    return macos::firstGroup(runScutil(kGlobalIPv4Script),
                             QLatin1String(macos::kPrimaryInterfacePattern));
}

QString MacToolsNetworkSetup::primaryService() {
    return macos::firstGroup(runScutil(kGlobalIPv4Script),
                             QLatin1String(macos::kPrimaryServicePattern));
}

QString MacToolsNetworkSetup::configMethod(const QString& serviceId) {
    return macos::firstGroup(runScutil(serviceSetupScript(serviceId)),
                             QLatin1String(macos::kConfigMethodPattern));
}

// Reads the configured (Setup:) values, not the running (State:) ones, so the result is empty when
// the setup itself names no router.
QString MacToolsNetworkSetup::router(const QString& serviceId) {
    return macos::firstGroup(runScutil(serviceSetupScript(serviceId)),
                             QLatin1String(macos::kRouterPattern));
}

void MacToolsNetworkSetup::setPrimaryDns(const QString& resolver, const QString& domain) {
    const QString output = runScutil(kGlobalIPv4Script);
    const QString service = macos::firstGroup(output, QLatin1String(macos::kDnsServicePattern));
    if (service.isEmpty()) {
        qDebug() << "primary service GUID was not found";
        qDebug() << "output =" << output;
        return;
    }
    qDebug() << "GUID =" << service;
    qDebug().noquote() << QStringLiteral("set State:/Network/Service/%1/DNS").arg(service);
    const QString result = runScutil(macos::dnsScript(service, resolver, domain));
    // Success is judged by silence: whatever scutil prints is logged in place of "ok".
    if (result.isEmpty()) {
        qDebug() << "ok";
    } else {
        qDebug() << result;
    }
}

QString MacToolsNetworkSetup::renewDhcp(const QString& interfaceName) {
    return runTool(Tool::Ipconfig, {QStringLiteral("set"), interfaceName, QStringLiteral("DHCP")},
                   QString());
}

bool MacToolsNetworkSetup::wifiNetworksAvailable(const QString& interfaceName) {
    Q_UNUSED(interfaceName);
    QString output;
    // A scan that did not run counts as no networks, whatever the output holds.
    const bool ran = execute_manager::execute_and_get_stdout(output, toolPath(Tool::Airport),
                                                             {QStringLiteral("-s")}, nullptr,
                                                             QStringLiteral("wifi scan"));
    return ran && macos::scanListsNetworks(output);
}

bool MacToolsNetworkSetup::isWifiPowerOn() {
    QString output;
    execute_manager::execute_and_get_stdout(output, toolPath(Tool::Airport), {QStringLiteral("-I")},
                                            nullptr, QStringLiteral("wifi info"));
    // Only an explicit "AirPort: Off" means off; empty or unfamiliar output counts as on.
    return !macos::isWifiOff(output);
}

QString MacToolsNetworkSetup::turnWifiOn() {
    QString output;
    execute_manager::execute_and_get_stdout(
        output, toolPath(Tool::Networksetup),
        {QStringLiteral("-setairportpower"), QStringLiteral("en1"), QStringLiteral("on")}, nullptr,
        QStringLiteral("wifi power on"));
    return output;
}

void MacToolsNetworkSetup::loadTunDriver(const QString& moduleDir) {
    execute_manager::execute_nowait(toolPath(Tool::Kextload), {moduleDir, QStringLiteral("-q")});
}

} // namespace platform
