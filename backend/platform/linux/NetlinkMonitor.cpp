/*
 * Speaks rtnetlink with the kernel in two ways. dumpRoutes opens a socket of its own, asks for the
 * IPv4 routes and feeds each datagram to parseRouteDump until that reports the end. NetlinkMonitor
 * keeps a non-blocking socket bound to groups of notices; a notifier on it calls readPending,
 * which turns the datagrams into events through parseNetlinkEvents and emits them in one signal.
 * Both parsers step from message to message by aligned lengths and check each length before they
 * use it, with shared helpers for structs and attributes.
 */
#include "NetlinkMonitor.h"

#include <QHostAddress>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform::linuxnet {

namespace {

constexpr int kAlign = 4;

// Rounds up to a multiple of four, as netlink pads messages and attributes: 17 becomes 20, and 20
// stays 20.
int aligned(int length) {
    return (length + kAlign - 1) & ~(kAlign - 1);
}

// Copies instead of casting, because the bytes at the offset need not be aligned for T. When fewer
// than sizeof(T) bytes remain before end, out is left untouched.
template <typename T> bool readStruct(const QByteArray& bytes, int offset, int end, T* out) {
    if (offset < 0 || end - offset < static_cast<int>(sizeof(T))) {
        return false;
    }
    std::memcpy(out, bytes.constData() + offset, sizeof(T));
    return true;
}

// Walks the attributes between offset and end; calls visit(type, data offset, length).
template <typename Visit>
void forEachAttribute(const QByteArray& bytes, int offset, int end, Visit visit) {
    while (offset < end) {
        struct rtattr attribute;
        // A length below the header's own size could stall the loop or give visit a negative
        // length; one past end would lead it out of the message.
        if (!readStruct(bytes, offset, end, &attribute) ||
            attribute.rta_len < static_cast<int>(sizeof(attribute)) ||
            attribute.rta_len > end - offset) {
            return;
        }
        const int headerLength = aligned(sizeof(attribute));
        // rta_len counts the header too: an IPv4 gateway has 8, so visit gets an offset 4 further
        // on and a length of 4.
        visit(attribute.rta_type, offset + headerLength,
              static_cast<int>(attribute.rta_len) - headerLength);
        offset += aligned(attribute.rta_len);
    }
}

void parseRoute(const QByteArray& bytes, int offset, int end, NetlinkEvent* event) {
    struct rtmsg route;
    if (!readStruct(bytes, offset, end, &route)) {
        return;
    }
    // rtm_table has only eight bits; an RTA_TABLE attribute carries the full table number and
    // replaces it below.
    quint32 table = route.rtm_table;
    forEachAttribute(bytes, offset + aligned(sizeof(route)), end,
                     [&](int type, int data, int length) {
                         if (type == RTA_GATEWAY && length == 4) {
                             quint32 address = 0;
                             std::memcpy(&address, bytes.constData() + data, 4);
                             // The address comes in network byte order, while QHostAddress takes
                             // the number in host order.
                             event->gateway = QHostAddress(ntohl(address)).toString();
                         } else if (type == RTA_OIF && length == 4) {
                             std::memcpy(&event->interfaceIndex, bytes.constData() + data, 4);
                         } else if (type == RTA_TABLE && length == 4) {
                             std::memcpy(&table, bytes.constData() + data, 4);
                         }
                     });
    // A prefix length of 0 matches any destination, which makes the route a default one. This is
    // decided after the attributes, since one of them may have changed table.
    event->isDefaultRoute = route.rtm_family == AF_INET && route.rtm_dst_len == 0 &&
                            route.rtm_type == RTN_UNICAST && table == RT_TABLE_MAIN;
}

QString routeTypeName(int type) {
    switch (type) {
    case RTN_UNICAST:
        return QStringLiteral("unicast");
    case RTN_LOCAL:
        return QStringLiteral("local");
    case RTN_BROADCAST:
        return QStringLiteral("broadcast");
    case RTN_BLACKHOLE:
        return QStringLiteral("blackhole");
    case RTN_UNREACHABLE:
        return QStringLiteral("unreachable");
    case RTN_PROHIBIT:
        return QStringLiteral("prohibit");
    default:
        return QStringLiteral("other");
    }
}

QString protocolName(int protocol) {
    switch (protocol) {
    case RTPROT_KERNEL:
        return QStringLiteral("kernel");
    case RTPROT_BOOT:
        return QStringLiteral("boot");
    case RTPROT_STATIC:
        return QStringLiteral("static");
    case 16: // RTPROT_DHCP
        return QStringLiteral("dhcp");
    default:
        return QString::number(protocol);
    }
}

QString ipv4At(const QByteArray& bytes, int offset) {
    quint32 address = 0;
    std::memcpy(&address, bytes.constData() + offset, 4);
    return QHostAddress(ntohl(address)).toString();
}

// One route of a dump; false when it is not an IPv4 route of the main table.
bool readDumpedRoute(const QByteArray& bytes, int offset, int end, IpRoute* out) {
    struct rtmsg route;
    if (!readStruct(bytes, offset, end, &route) || route.rtm_family != AF_INET) {
        return false;
    }
    quint32 table = route.rtm_table;
    QString dst;
    int device = 0;
    qint64 metric = 0;
    QString gateway;
    forEachAttribute(bytes, offset + aligned(sizeof(route)), end,
                     [&](int type, int data, int length) {
                         // The attributes used below are all four bytes long, so this one check
                         // keeps every copy inside its attribute.
                         if (length != 4) {
                             return;
                         }
                         if (type == RTA_DST) {
                             dst = ipv4At(bytes, data);
                         } else if (type == RTA_GATEWAY) {
                             gateway = ipv4At(bytes, data);
                         } else if (type == RTA_OIF) {
                             std::memcpy(&device, bytes.constData() + data, 4);
                         } else if (type == RTA_PRIORITY) {
                             quint32 value = 0;
                             std::memcpy(&value, bytes.constData() + data, 4);
                             metric = value;
                         } else if (type == RTA_TABLE) {
                             std::memcpy(&table, bytes.constData() + data, 4);
                         }
                     });
    if (table != RT_TABLE_MAIN) {
        return false;
    }
    out->type = routeTypeName(route.rtm_type);
    out->dst = route.rtm_dst_len == 0
                   ? QStringLiteral("default")
                   : QStringLiteral("%1/%2").arg(dst).arg(int(route.rtm_dst_len));
    out->gateway = gateway;
    // Index 2 becomes "#2", which dumpRoutes later swaps for the name; a route without a device
    // gets an empty dev.
    out->dev = device > 0 ? QStringLiteral("#%1").arg(device) : QString();
    out->protocol = protocolName(route.rtm_protocol);
    out->metric = metric;
    out->linkDown = (route.rtm_flags & RTNH_F_LINKDOWN) != 0;
    return true;
}

} // namespace

bool parseRouteDump(const QByteArray& datagram, QList<IpRoute>* routes) {
    int offset = 0;
    const int size = datagram.size();
    while (offset < size) {
        struct nlmsghdr header;
        // A length shorter than the header is refused as well: with 0 the offset would never move
        // on.
        if (!readStruct(datagram, offset, size, &header) || header.nlmsg_len < sizeof(header) ||
            header.nlmsg_len > static_cast<quint32>(size - offset)) {
            return true; // broken: the answer ends here
        }
        if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
            return true;
        }
        IpRoute route;
        if (header.nlmsg_type == RTM_NEWROUTE &&
            readDumpedRoute(datagram, offset + aligned(sizeof(header)),
                            offset + static_cast<int>(header.nlmsg_len), &route)) {
            routes->append(route);
        }
        // Padding after the last message may carry the offset beyond size, which ends the loop
        // just the same.
        offset += aligned(static_cast<int>(header.nlmsg_len));
    }
    // No end marker yet: the answer goes on in the next datagram.
    return false;
}

bool dumpRoutes(QList<IpRoute>* routes, int timeoutMs) {
    routes->clear();
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return false;
    }
    struct timeval limit;
    limit.tv_sec = timeoutMs / 1000;
    // A timeoutMs of 1500 becomes 1 second and 500000 microseconds.
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    struct {
        struct nlmsghdr header;
        struct rtmsg route;
    } request;
    // Zeroed first, so that the fields not set below carry no stray stack bytes to the kernel.
    std::memset(&request, 0, sizeof(request));
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    bool done = false;
    if (::send(fd, &request, sizeof(request), 0) == static_cast<ssize_t>(sizeof(request))) {
        QByteArray buffer(64 * 1024, '\0');
        while (!done) {
            const ssize_t n = ::recv(fd, buffer.data(), static_cast<size_t>(buffer.size()), 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // An expired receive limit arrives here as a negative n and leaves done false.
            if (n <= 0) {
                break;
            }
            done = parseRouteDump(buffer.left(static_cast<int>(n)), routes);
        }
    }
    ::close(fd);
    // When reading stops before the end was reported, the routes gathered so far are dropped
    // rather than passed on as the full table.
    if (!done) {
        routes->clear();
        return false;
    }
    for (IpRoute& route : *routes) {
        char name[IF_NAMESIZE] = {};
        // An interface that vanished since the dump has no name any more, and its dev stays
        // "#INDEX".
        if (route.dev.startsWith(QLatin1Char('#')) &&
            ::if_indextoname(route.dev.mid(1).toUInt(), name)) {
            route.dev = QString::fromLocal8Bit(name);
        }
    }
    return true;
}

QString NetlinkEvent::describe() const {
    switch (kind) {
    case Link:
        return QStringLiteral("%1 dev #%2")
            .arg(added ? "RTM_NEWLINK" : "RTM_DELLINK")
            .arg(interfaceIndex);
    case Address:
        return QStringLiteral("%1 dev #%2")
            .arg(added ? "RTM_NEWADDR" : "RTM_DELADDR")
            .arg(interfaceIndex);
    case Route: {
        QString text = added ? QStringLiteral("RTM_NEWROUTE") : QStringLiteral("RTM_DELROUTE");
        text += isDefaultRoute ? QStringLiteral(" default") : QStringLiteral(" other");
        if (!gateway.isEmpty()) {
            text += QStringLiteral(" via ") + gateway;
        }
        return text + QStringLiteral(" dev #%1").arg(interfaceIndex);
    }
    case Lost:
        break;
    }
    return QStringLiteral("notices lost");
}

QList<NetlinkEvent> parseNetlinkEvents(const QByteArray& datagram) {
    QList<NetlinkEvent> events;
    int offset = 0;
    const int size = datagram.size();
    while (offset < size) {
        struct nlmsghdr header;
        // Events parsed before a broken header are kept; after it there is no telling where the
        // next message starts.
        if (!readStruct(datagram, offset, size, &header) || header.nlmsg_len < sizeof(header) ||
            header.nlmsg_len > static_cast<quint32>(size - offset)) {
            break;
        }
        // The header takes 16 bytes, so a message at offset 0 has its body at 16; end leaves out
        // the padding that follows the message.
        const int body = offset + aligned(sizeof(header));
        const int end = offset + static_cast<int>(header.nlmsg_len);
        // Fresh for each message, so that no gateway or index of the one before is carried over.
        NetlinkEvent event;
        switch (header.nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK: {
            struct ifinfomsg link;
            if (readStruct(datagram, body, end, &link)) {
                event.kind = NetlinkEvent::Link;
                event.added = header.nlmsg_type == RTM_NEWLINK;
                event.interfaceIndex = link.ifi_index;
                events.append(event);
            }
            break;
        }
        case RTM_NEWADDR:
        case RTM_DELADDR: {
            struct ifaddrmsg address;
            if (readStruct(datagram, body, end, &address)) {
                event.kind = NetlinkEvent::Address;
                event.added = header.nlmsg_type == RTM_NEWADDR;
                event.interfaceIndex = static_cast<int>(address.ifa_index);
                events.append(event);
            }
            break;
        }
        // Routes of any table and type become events; isDefaultRoute sets the default route of the
        // main table apart.
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            event.kind = NetlinkEvent::Route;
            event.added = header.nlmsg_type == RTM_NEWROUTE;
            parseRoute(datagram, body, end, &event);
            events.append(event);
            break;
        default:
            break;
        }
        offset += aligned(static_cast<int>(header.nlmsg_len));
    }
    return events;
}

NetlinkMonitor::NetlinkMonitor(unsigned groups, QObject* parent)
    : QObject(parent)
    , groups_(groups) {}

NetlinkMonitor::~NetlinkMonitor() {
    stop();
}

bool NetlinkMonitor::start() {
    // A second start keeps the running socket and its notifier.
    if (fd_ >= 0) {
        return true;
    }
    // Non-blocking, because readPending reads until nothing is left: its last recv must return
    // instead of holding up the thread.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        return false;
    }
    struct sockaddr_nl address;
    std::memset(&address, 0, sizeof(address));
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups_;
    socklen_t length = sizeof(address);
    // nl_pid is 0 at the bind, so the kernel picks the port id, and getsockname reads it back.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return false;
    }
    // Set only after the bind succeeded, so isRunning() does not hold for a half-opened socket.
    fd_ = fd;
    portId_ = address.nl_pid;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &NetlinkMonitor::readPending);
    return true;
}

void NetlinkMonitor::stop() {
    // The notifier goes first, so that it does not watch a descriptor that is already closed.
    // Deleting a null pointer does nothing, so the destructor may call this after an earlier
    // stop().
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void NetlinkMonitor::readPending() {
    if (fd_ < 0) {
        return;
    }
    QList<NetlinkEvent> events;
    QByteArray buffer(64 * 1024, '\0');
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer.data(), static_cast<size_t>(buffer.size()), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A default NetlinkEvent has kind Lost. The socket stays usable after the overrun, so
        // reading goes on with what is still queued.
        if (n < 0 && errno == ENOBUFS) {
            // The kernel dropped notices: whatever they said may have changed.
            events.append(NetlinkEvent{});
            continue;
        }
        // Either the queue is empty (EAGAIN) or the read failed; what was gathered before is still
        // emitted.
        if (n <= 0) {
            break;
        }
        events.append(parseNetlinkEvents(buffer.left(static_cast<int>(n))));
    }
    // One signal carries all events of this call in the order they came; a read that found nothing
    // emits none.
    if (!events.isEmpty()) {
        emit changed(events);
    }
}

} // namespace platform::linuxnet
