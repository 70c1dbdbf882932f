/*
 * Describes the first wireless interface by asking the system anew for its name and security, and
 * tells observers when the network name changes. iw is the preferred source, with a wireless
 * extensions ioctl standing in for the name when it is missing. Adding an observer starts the link
 * monitor if it is not running, with the current name as baseline; lookAgain compares against that
 * baseline on a notice, and removing the last observer stops the monitor.
 */
#include "LinuxCoreWlan.h"

#include "LinuxSystemConfiguration.h"

#include "IwOutput.h"
#include "LinuxTool.h"

#include <cstring>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

QString readSsidByWirelessExtensions(const QString& interfaceName) {
    const QByteArray name = interfaceName.toLocal8Bit();
    // The kernel's name field holds IFNAMSIZ bytes with the closing zero, so a longer name would
    // overrun it in the memcpy below.
    if (name.size() >= IFNAMSIZ) {
        return QString();
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return QString();
    }
    char essid[IW_ESSID_MAX_SIZE + 1] = {};
    struct iwreq request;
    std::memset(&request, 0, sizeof(request));
    std::memcpy(request.ifr_name, name.constData(), name.size());
    request.u.essid.pointer = essid;
    request.u.essid.length = IW_ESSID_MAX_SIZE;
    QString ssid;
    if (::ioctl(fd, SIOCGIWESSID, &request) == 0) {
        // The kernel writes the real length back into the request; the limit keeps the read inside
        // the buffer.
        const int length = qMin<int>(request.u.essid.length, IW_ESSID_MAX_SIZE);
        ssid = QString::fromUtf8(essid, length);
    }
    ::close(fd);
    return ssid;
}

linuxnet::IwLink readLink(const QString& interfaceName) {
    const linuxnet::ToolRun run = linuxnet::runTool(
        QStringLiteral("iw"), {QStringLiteral("dev"), interfaceName, QStringLiteral("link")},
        linuxnet::kReadTimeoutMs);
    return run.succeeded() ? linuxnet::parseIwLink(run.output) : linuxnet::IwLink{};
}

bool hasIw() {
    return !linuxnet::systemProgram(QStringLiteral("iw")).isEmpty();
}

QString readSsid(const QString& interfaceName) {
    return hasIw() ? readLink(interfaceName).ssid : readSsidByWirelessExtensions(interfaceName);
}

qint64 readSecurity(const QString& interfaceName) {
    // The link supplies the bssid that picks the right block out of the scan dump, so without a
    // connection there is nothing to look up.
    const linuxnet::IwLink link = hasIw() ? readLink(interfaceName) : linuxnet::IwLink{};
    if (!link.connected) {
        return WifiInterface::kSecurityUnknown;
    }
    const linuxnet::ToolRun scan = linuxnet::runTool(
        QStringLiteral("iw"),
        {QStringLiteral("dev"), interfaceName, QStringLiteral("scan"), QStringLiteral("dump")},
        linuxnet::kReadTimeoutMs);
    const int security = scan.succeeded() ? linuxnet::iwSecurityOf(scan.output, link.bssid) : -1;
    // iwSecurityOf answers -1 for a network it cannot find, and a failed scan is given the same
    // value.
    return security < 0 ? WifiInterface::kSecurityUnknown : security;
}

class LinuxWifiInterface : public WifiInterface {
public:
    explicit LinuxWifiInterface(const QString& name)
        : name_(name) {}
    QString interfaceName() const override { return name_; }
    QString ssid() const override { return readSsid(name_); }
    qint64 security() const override { return readSecurity(name_); }

private:
    const QString name_;
};

} // namespace

LinuxCoreWlan::LinuxCoreWlan() = default;
LinuxCoreWlan::~LinuxCoreWlan() = default;

std::shared_ptr<WifiInterface> LinuxCoreWlan::defaultInterface() {
    const QStringList wireless = LinuxSystemConfiguration::wirelessInterfaces();
    if (wireless.isEmpty()) {
        return nullptr;
    }
    return std::make_shared<LinuxWifiInterface>(wireless.first());
}

int LinuxCoreWlan::addSsidChangeObserver(Observer observer) {
    const int token = nextToken_++;
    observers_.insert(token, std::move(observer));
    if (!links_) {
        links_ = std::make_unique<linuxnet::NetlinkMonitor>(linuxnet::NetlinkMonitor::kLinks);
        QObject::connect(links_.get(), &linuxnet::NetlinkMonitor::changed, [this] { lookAgain(); });
    }
    if (!links_->isRunning()) {
        // The baseline is read before the monitor starts, and a further observer on a running
        // monitor leaves it alone, so a change not yet reported is not lost.
        const auto interface = defaultInterface();
        lastSsid_ = interface ? interface->ssid() : QString();
        links_->start();
    }
    return token;
}

void LinuxCoreWlan::removeSsidChangeObserver(int token) {
    observers_.remove(token);
    if (observers_.isEmpty() && links_) {
        links_->stop();
    }
}

void LinuxCoreWlan::lookAgain() {
    const auto interface = defaultInterface();
    const QString ssid = interface ? interface->ssid() : QString();
    if (ssid == lastSsid_) {
        return;
    }
    lastSsid_ = ssid;
    // The new name is already stored and the loop runs over a copy, so an observer may add or
    // remove observers while it is called.
    const auto observers = observers_;
    for (const Observer& observer : observers) {
        observer();
    }
}

} // namespace platform
