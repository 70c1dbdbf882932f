/*
 * Answers questions about interfaces, Wi-Fi and reachability from live system state: Qt's
 * interface list, /proc/net/route, /sys/class/net and name look-ups. The store and the preferences
 * keep nothing between calls and share one convention, that a service's id is its interface name.
 * A reachability target does keep state: netlink notices start a settle timer, which has the
 * target judged again, and the callback runs only when the verdict differs from the last one. Host
 * names are resolved on detached threads, so a slow resolver holds the caller up for a bounded
 * time only.
 */
#include "LinuxSystemConfiguration.h"

#include "LinuxIp.h"
#include "LinuxTool.h"
#include "NetlinkMonitor.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QTimer>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// Notices come in bursts: a target judges again once they settle.
constexpr int kSettleMs = 100;
// While a host name is not reachable, its target asks again this often: the
// kernel tells of links and routes but not of name servers coming back.
constexpr int kNameRetryMs = 5000;
// A name's answer serves for this long unless the network changes first.
constexpr qint64 kNameAnswerMs = 30000;
// Replaces the longer lifetime while the shared monitor is not running, when no notice would
// reveal a change. An answer 3 seconds old is then looked up again, though it would still serve
// with the monitor running.
constexpr qint64 kNameAnswerWithoutNoticesMs = 2000;

// One look-up of a host name on a thread of its own.
struct NameLookup {
    // Guards finished and routed, which the look-up thread writes and the waiting caller reads.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool routed = false; // resolved to an address that has a route
};

// Whether the kernel has a route to the address: a datagram socket's connect
// looks the route up and sends nothing.
bool hasRouteTo(const sockaddr_in& address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in target = address;
    // The look-up asks for no service, which leaves the port at zero, so one is filled in on a
    // copy. No packet goes to it.
    target.sin_port = htons(443);
    const bool routed = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0;
    ::close(fd);
    return routed;
}

// Starts a detached thread and returns at once. The thread and the caller each hold a reference to
// the result, so the thread can still finish and store it after the caller has stopped waiting or
// dropped its answer. The host is copied into the thread for the same reason.
std::shared_ptr<NameLookup> startLookup(const QString& host) {
    auto lookup = std::make_shared<NameLookup>();
    std::thread([lookup, name = host.toUtf8()] {
        addrinfo hints;
        std::memset(&hints, 0, sizeof(hints));
        // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        bool routed = false;
        if (::getaddrinfo(name.constData(), nullptr, &hints, &found) == 0) {
            // One routed address is enough: the loop ends at the first.
            for (addrinfo* entry = found; entry && !routed; entry = entry->ai_next) {
                routed = hasRouteTo(*reinterpret_cast<sockaddr_in*>(entry->ai_addr));
            }
            ::freeaddrinfo(found);
        }
        // The lock is taken only now, after the slow resolving, so that a waiting caller can time
        // out without being held up by the mutex.
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->finished = true;
        lookup->routed = routed;
        lookup->done.notify_all();
    }).detach();
    return lookup;
}

// The last answer for a host name and the look-up under way.
struct NameAnswer {
    quint32 flags = 0;
    bool known = false;
    quint64 generation = 0;
    qint64 at = 0;
    // Set from the start of a look-up until a caller collects its result; while it is set, no
    // second thread is started.
    std::shared_ptr<NameLookup> pending;
};

// Reachable when the name resolves to an address with a route; the caller
// waits at most kNameLookupWaitMs.
quint32 nameFlags(const QString& host, NameAnswer* answer) {
    const quint64 generation = linuxnet::networkGeneration();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 lifetime =
        linuxnet::networkChanges()->isRunning() ? kNameAnswerMs : kNameAnswerWithoutNoticesMs;
    // A stored answer serves only if no look-up is pending, the network generation is the same and
    // the answer has not outlived its lifetime.
    if (answer->known && !answer->pending && answer->generation == generation &&
        now - answer->at < lifetime) {
        return answer->flags;
    }
    if (!answer->pending) {
        answer->pending = startLookup(host);
        // Stamped with the generation read before the look-up began. If the network changes
        // meanwhile, the collected answer no longer matches and the next call resolves again.
        answer->generation = generation;
    }
    std::shared_ptr<NameLookup> lookup = answer->pending;
    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->done.wait_for(
            lock, std::chrono::milliseconds(LinuxSystemConfiguration::kNameLookupWaitMs),
            [&] { return lookup->finished; })) {
        // Time ran out: the name counts as unreachable for now, but pending stays set, so the next
        // call waits on the same look-up instead of starting another.
        return 0;
    }
    answer->flags = lookup->routed ? ReachabilityTarget::kReachable : 0;
    answer->known = true;
    // The age counts from the start of this call, so the time spent waiting is part of it.
    answer->at = now;
    answer->pending.reset();
    return answer->flags;
}

// True when some interface other than loopback is up, running and has an IPv4 address. Loopback
// has to be skipped because its own address would otherwise satisfy the test without a network.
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

// Translates slash-separated keys into interface queries. "State:/Network/Interface/eth0/Link"
// splits into five parts, of which the fourth names the interface and the others choose the value.
// A malformed key, an unknown interface or an unsupported combination gives an empty map.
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
            // Power needs both conditions: the interface is up and no rfkill switch blocks its
            // radio.
            return {{QStringLiteral("PowerEnabled"),
                     flags.testFlag(QNetworkInterface::IsUp) &&
                         !LinuxSystemConfiguration::isRadioBlocked(interface.name())}};
        }
        // The name in a Service key is looked up as an interface, which works because
        // copyAllServices hands out interface names as service ids.
        if (root == QLatin1String("State:") && kind == QLatin1String("Service") &&
            leaf == QLatin1String("IPv4")) {
            QVariantList addresses;
            for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
                if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                    addresses << entry.ip().toString();
                }
            }
            // Without an IPv4 address the whole map is empty, rather than holding an empty
            // "Addresses" list.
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
    // Lists the interfaces except loopback, including those that are down, which are marked as not
    // enabled.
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
            // Wireless is tested first, through sysfs. Whatever is neither wireless nor PPP is
            // reported as Ethernet, virtual interfaces included.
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

// Judges one host, or the link-local network when the host is empty. The timers and the notice
// connection call back into this object, and the timers fire only in a thread that runs a Qt event
// loop.
class LinuxReachabilityTarget : public ReachabilityTarget {
public:
    explicit LinuxReachabilityTarget(const QString& host)
        : host_(host) {
        settle_.setSingleShot(true);
        settle_.setInterval(kSettleMs);
        QObject::connect(&settle_, &QTimer::timeout, [this] { judgeAgain(); });
        retry_.setSingleShot(true);
        retry_.setInterval(kNameRetryMs);
        QObject::connect(&retry_, &QTimer::timeout, [this] { judgeAgain(); });
    }
    // The notice connection captures this and belongs to a monitor shared with others, so it must
    // be cut here or a later notice would reach a destroyed target.
    ~LinuxReachabilityTarget() override { unscheduleFromRunLoop(); }

    // Always succeeds, but for a host name it may block up to kNameLookupWaitMs.
    bool getFlags(quint32* flags) override {
        *flags = currentFlags();
        return true;
    }
    bool setCallback(Callback callback) override {
        callback_ = std::move(callback);
        return true;
    }
    // Begins watching; a repeated call keeps the existing connection and only refreshes the
    // baseline. The result says whether the monitor is running, and the connection stays in place
    // even when it is false.
    bool scheduleWithRunLoop() override {
        linuxnet::NetlinkMonitor* changes = linuxnet::networkChanges();
        if (!scheduled_) {
            // Each notice restarts the timer: notices at 0, 40 and 90 ms lead to a single
            // judgement at about 190 ms.
            scheduled_ = QObject::connect(changes, &linuxnet::NetlinkMonitor::changed,
                                          [this] { settle_.start(); });
        }
        // This verdict is the baseline. It is not passed to the callback, which hears only of
        // later differences.
        last_ = currentFlags();
        armRetry();
        return changes->isRunning();
    }
    bool unscheduleFromRunLoop() override {
        QObject::disconnect(scheduled_);
        scheduled_ = QMetaObject::Connection();
        settle_.stop();
        retry_.stop();
        return true;
    }

private:
    // Runs the cheap local checks first, so a name is looked up only when an interface is active
    // and a default route exists. The link-local network needs no default route and is settled
    // before that test.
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
        return nameFlags(host_, &answer_);
    }
    void judgeAgain() {
        const quint32 flags = currentFlags();
        armRetry();
        if (flags != last_) {
            // Stored before the callback runs, so code reached from it already compares against
            // the new verdict.
            last_ = flags;
            if (callback_) {
                callback_(flags);
            }
        }
    }
    void armRetry() {
        if (scheduled_ && !host_.isEmpty() && last_ == 0) {
            retry_.start();
        }
    }

    const QString host_; // empty: the link-local network
    Callback callback_;
    QMetaObject::Connection scheduled_;
    QTimer settle_;
    QTimer retry_;
    quint32 last_ = 0;
    NameAnswer answer_;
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
    // An empty host would make the target judge the link-local network instead, so it is refused
    // here.
    if (host.isEmpty()) {
        return nullptr;
    }
    return std::make_unique<LinuxReachabilityTarget>(host);
}

// Reads the kernel's IPv4 table, where addresses are written in hexadecimal and 00000000 stands
// for 0.0.0.0. A table that cannot be opened counts as having no default route.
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

// Recognises a wireless interface by either of two sysfs entries. The name becomes part of a path,
// so one containing a slash is turned down before the file system is asked.
bool LinuxSystemConfiguration::isWireless(const QString& interfaceName) {
    const QString folder = QStringLiteral("/sys/class/net/%1/").arg(interfaceName);
    return !interfaceName.contains(QLatin1Char('/')) &&
           (QFileInfo::exists(folder + QLatin1String("phy80211")) ||
            QFileInfo::exists(folder + QLatin1String("wireless")));
}

QStringList LinuxSystemConfiguration::wirelessInterfaces() {
    QStringList wireless;
    // The entries in this folder are symbolic links to directories, which QDir::Dirs includes. The
    // result comes out sorted by name.
    const QStringList names = QDir(QStringLiteral("/sys/class/net"))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (!isWireless(name)) {
            continue;
        }
        // Its name goes to iw and ip as root.
        if (!linuxnet::isInterfaceName(name)) {
            qWarning().noquote() << "NetworkCtl: Wi-Fi interface refused: not an interface name:"
                                 << name;
            continue;
        }
        wireless.append(name);
    }
    return wireless;
}

// One switch reading "1", soft (set by software) or hard (a physical switch), is enough to block
// the radio. An interface without rfkill entries, or with unreadable ones, counts as not blocked.
bool LinuxSystemConfiguration::isRadioBlocked(const QString& interfaceName) {
    const QDir phy(QStringLiteral("/sys/class/net/%1/phy80211").arg(interfaceName));
    for (const QString& entry : phy.entryList({QStringLiteral("rfkill*")}, QDir::Dirs)) {
        for (const char* kind : {"soft", "hard"}) {
            QFile file(phy.filePath(entry + QLatin1Char('/') + QLatin1String(kind)));
            if (file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "1") {
                return true;
            }
        }
    }
    return false;
}

} // namespace platform
