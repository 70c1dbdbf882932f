#include "LinuxSystemConfiguration.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTimer>

namespace platform {

namespace {

// How often a scheduled target looks again; Linux gives us no push here.
constexpr int kPollIntervalMs = 2000;

bool hasActiveIpv4Interface() {
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) ||
            !flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                return true;
            }
        }
    }
    return false;
}

class LinuxDynamicStore : public DynamicStore {
public:
    QVariantMap copyValue(const QString& key) const override {
        const QStringList parts = key.split(QLatin1Char('/'));
        // "State:", "Network", "Interface"|"Service", name, leaf
        if (parts.size() != 5 || parts.at(1) != QLatin1String("Network")) {
            return {};
        }
        const QNetworkInterface interface = QNetworkInterface::interfaceFromName(parts.at(3));
        if (!interface.isValid()) {
            return {};
        }
        const auto flags = interface.flags();
        const QString& root = parts.at(0);
        const QString& kind = parts.at(2);
        const QString& leaf = parts.at(4);
        if (root == QLatin1String("State:") && kind == QLatin1String("Interface") &&
            leaf == QLatin1String("Link")) {
            return {{QStringLiteral("Active"), flags.testFlag(QNetworkInterface::IsRunning)}};
        }
        if (root == QLatin1String("Setup:") && kind == QLatin1String("Interface") &&
            leaf == QLatin1String("AirPort") &&
            LinuxSystemConfiguration::isWireless(interface.name())) {
            return {{QStringLiteral("PowerEnabled"), flags.testFlag(QNetworkInterface::IsUp)}};
        }
        if (root == QLatin1String("State:") && kind == QLatin1String("Service") &&
            leaf == QLatin1String("IPv4")) {
            QVariantList addresses;
            for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
                if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                    addresses << entry.ip().toString();
                }
            }
            if (addresses.isEmpty()) {
                return {};
            }
            return {{QStringLiteral("Addresses"), addresses}};
        }
        return {};
    }
};

class LinuxNetworkPreferences : public NetworkPreferences {
public:
    QList<NetworkService> copyAllServices() const override {
        QList<NetworkService> services;
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
            if (interface.flags().testFlag(QNetworkInterface::IsLoopBack)) {
                continue;
            }
            NetworkService service;
            service.serviceID = interface.name();
            service.name = interface.humanReadableName();
            service.bsdName = interface.name();
            service.enabled = interface.flags().testFlag(QNetworkInterface::IsUp);
            if (LinuxSystemConfiguration::isWireless(interface.name())) {
                service.interfaceType = QLatin1String(kInterfaceTypeIEEE80211);
            } else if (interface.type() == QNetworkInterface::Ppp) {
                service.interfaceType = QLatin1String(kInterfaceTypePPP);
            } else {
                service.interfaceType = QLatin1String(kInterfaceTypeEthernet);
            }
            services << service;
        }
        return services;
    }
};

class LinuxReachabilityTarget : public ReachabilityTarget {
public:
    explicit LinuxReachabilityTarget(const QString& host)
        : host_(host) {}

    bool getFlags(quint32* flags) override {
        *flags = currentFlags();
        return true;
    }

    bool setCallback(Callback callback) override {
        callback_ = std::move(callback);
        return true;
    }

    bool scheduleWithRunLoop() override {
        if (!timer_) {
            timer_ = std::make_unique<QTimer>();
            timer_->setInterval(kPollIntervalMs);
            QObject::connect(timer_.get(), &QTimer::timeout, [this] { poll(); });
        }
        last_ = currentFlags();
        timer_->start();
        return true;
    }

    bool unscheduleFromRunLoop() override {
        if (timer_) {
            timer_->stop();
        }
        return true;
    }

private:
    quint32 currentFlags() {
        if (!hasActiveIpv4Interface()) {
            return 0;
        }
        if (host_.isEmpty()) {
            return kReachable;
        }
        if (!LinuxSystemConfiguration::hasDefaultRoute()) {
            return 0;
        }
        // Blocking look-up, as a synchronous reachability query by name is.
        return QHostInfo::fromName(host_).addresses().isEmpty() ? 0 : kReachable;
    }

    void poll() {
        const quint32 flags = currentFlags();
        if (flags != last_) {
            last_ = flags;
            if (callback_) {
                callback_(flags);
            }
        }
    }

    const QString host_; // empty: the link-local network
    Callback callback_;
    std::unique_ptr<QTimer> timer_;
    quint32 last_ = 0;
};

} // namespace

std::unique_ptr<DynamicStore> LinuxSystemConfiguration::createDynamicStore(const QString& name) {
    Q_UNUSED(name);
    return std::make_unique<LinuxDynamicStore>();
}

std::unique_ptr<NetworkPreferences>
LinuxSystemConfiguration::createPreferences(const QString& name) {
    Q_UNUSED(name);
    return std::make_unique<LinuxNetworkPreferences>();
}

std::unique_ptr<ReachabilityTarget>
LinuxSystemConfiguration::createReachabilityWithAddress(const QHostAddress& address, quint16 port) {
    Q_UNUSED(port);
    if (address.isNull()) {
        return nullptr;
    }
    // Every address asked here is the link-local network: reachable whenever
    // an interface is up with an address.
    return std::make_unique<LinuxReachabilityTarget>(QString());
}

std::unique_ptr<ReachabilityTarget>
LinuxSystemConfiguration::createReachabilityWithName(const QString& host) {
    if (host.isEmpty()) {
        return nullptr;
    }
    return std::make_unique<LinuxReachabilityTarget>(host);
}

bool LinuxSystemConfiguration::hasDefaultRoute() {
    QFile routes(QStringLiteral("/proc/net/route"));
    if (!routes.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Iface Destination Gateway Flags ...; the first line is the header.
    routes.readLine();
    while (!routes.atEnd()) {
        const QList<QByteArray> fields = routes.readLine().simplified().split(' ');
        if (fields.size() > 2 && fields.at(1) == "00000000") {
            return true;
        }
    }
    return false;
}

bool LinuxSystemConfiguration::isWireless(const QString& interfaceName) {
    return QFileInfo::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(interfaceName));
}

} // namespace platform
