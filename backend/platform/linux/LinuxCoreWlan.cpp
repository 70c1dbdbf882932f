#include "LinuxCoreWlan.h"

#include "LinuxSystemConfiguration.h"

#include <QDir>
#include <QTimer>

#include <cstring>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kPollIntervalMs = 3000;

QString readSsid(const QString& interfaceName) {
    const QByteArray name = interfaceName.toLocal8Bit();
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
        const int length = qMin<int>(request.u.essid.length, IW_ESSID_MAX_SIZE);
        ssid = QString::fromUtf8(essid, length);
    }
    ::close(fd);
    return ssid;
}

class LinuxWifiInterface : public WifiInterface {
public:
    explicit LinuxWifiInterface(const QString& name)
        : name_(name) {}
    QString interfaceName() const override { return name_; }
    QString ssid() const override { return readSsid(name_); }
    qint64 security() const override { return kSecurityUnknown; }

private:
    const QString name_;
};

} // namespace

LinuxCoreWlan::LinuxCoreWlan() = default;
LinuxCoreWlan::~LinuxCoreWlan() = default;

std::shared_ptr<WifiInterface> LinuxCoreWlan::defaultInterface() {
    const QStringList names = QDir(QStringLiteral("/sys/class/net"))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (LinuxSystemConfiguration::isWireless(name)) {
            return std::make_shared<LinuxWifiInterface>(name);
        }
    }
    return nullptr;
}

int LinuxCoreWlan::addSsidChangeObserver(Observer observer) {
    const int token = nextToken_++;
    observers_.insert(token, std::move(observer));
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(kPollIntervalMs);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { poll(); });
    }
    if (!timer_->isActive()) {
        const auto interface = defaultInterface();
        lastSsid_ = interface ? interface->ssid() : QString();
        timer_->start();
    }
    return token;
}

void LinuxCoreWlan::removeSsidChangeObserver(int token) {
    observers_.remove(token);
    if (observers_.isEmpty() && timer_) {
        timer_->stop();
    }
}

void LinuxCoreWlan::poll() {
    const auto interface = defaultInterface();
    const QString ssid = interface ? interface->ssid() : QString();
    if (ssid == lastSsid_) {
        return;
    }
    lastSsid_ = ssid;
    const auto observers = observers_;
    for (const Observer& observer : observers) {
        observer();
    }
}

} // namespace platform
