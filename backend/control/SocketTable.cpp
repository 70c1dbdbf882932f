/*
 * Asks the kernel over a NETLINK_SOCK_DIAG socket which user and inode belong to one TCP socket.
 * The lookup checks that both addresses are of one family, sends a single request naming both
 * ends, then walks the answer until a matching record or an error message ends it. Each call opens
 * its own netlink socket and closes it on return, so nothing is kept between calls. Every failure
 * gives nullopt and a text in the caller's error string, which stays untouched on success.
 */
#include "SocketTable.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The kernel answers at once; the bound only guards against a stuck socket.
constexpr int kAnswerTimeoutMs = 1000;

// The body must follow the header without a gap. The 16-byte header is already aligned, so sizeof
// gives the whole message length: 16 + 56 = 72 bytes.
struct Request {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

void fillAddress(const QHostAddress& address, quint8 family, __be32* out) {
    if (family == AF_INET) {
        out[0] = htonl(address.toIPv4Address());
        return;
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(out, bytes.c, sizeof bytes.c);
}

// The code comes in as an argument so that errno is read before the string calls here can change
// it.
QString systemError(const char* what, int code) {
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(code));
}

// Owns the descriptor, so each early return in find() closes it. Copies are deleted because two
// owners would close the same number twice.
class NetlinkSocket {
public:
    NetlinkSocket()
        : m_fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::optional<TcpSocketRecord> SocketTable::find(const QHostAddress& local, quint16 localPort,
                                                 const QHostAddress& remote, quint16 remotePort,
                                                 QString* error) {
    QString unused;
    QString& why = error ? *error : unused;
    const bool v4 = local.protocol() == QAbstractSocket::IPv4Protocol;
    // One request carries a single address family, so a mixed pair cannot be asked for.
    if ((!v4 && local.protocol() != QAbstractSocket::IPv6Protocol) ||
        remote.protocol() != local.protocol()) {
        why = QStringLiteral("not an IPv4 or IPv6 connection");
        return std::nullopt;
    }
    NetlinkSocket netlink;
    if (netlink.fd() < 0) {
        why = systemError("netlink socket", errno);
        return std::nullopt;
    }
    // 1000 ms becomes 1 s and 0 µs. When it runs out, recv fails and find() returns nullopt.
    timeval timeout{kAnswerTimeoutMs / 1000, (kAnswerTimeoutMs % 1000) * 1000};
    ::setsockopt(netlink.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    Request request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST; // one exact socket, no dump
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = v4 ? AF_INET : AF_INET6;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0U;
    // The direction decides whose socket is found: on loopback both ends are in the table, and
    // swapping them would give the record of the other end.
    request.body.id.idiag_sport = htons(localPort);
    request.body.id.idiag_dport = htons(remotePort);
    fillAddress(local, request.body.sdiag_family, request.body.id.idiag_src);
    fillAddress(remote, request.body.sdiag_family, request.body.id.idiag_dst);
    // The caller knows only addresses and ports, so the kernel is told not to compare cookies.
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.fd(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        why = systemError("netlink request", errno);
        return std::nullopt;
    }
    alignas(nlmsghdr) char buffer[8192];
    ssize_t n = -1;
    do {
        n = ::recv(netlink.fd(), buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        why = systemError("netlink answer", errno);
        return std::nullopt;
    }
    // The walk of NLMSG_OK/NLMSG_NEXT, without their signed-unsigned comparison.
    size_t length = static_cast<size_t>(n);
    // The padded size of the last message can exceed what is left: with 30 bytes left and
    // nlmsg_len 30, the aligned step is 32. Taking the smaller number stops the unsigned length
    // from wrapping round.
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer);
         length >= sizeof(nlmsghdr) && message->nlmsg_len >= sizeof(nlmsghdr) &&
         message->nlmsg_len <= length;
         length -= std::min<size_t>(length, NLMSG_ALIGN(message->nlmsg_len)),
               message = reinterpret_cast<nlmsghdr*>(reinterpret_cast<char*>(message) +
                                                     NLMSG_ALIGN(message->nlmsg_len))) {
        if (message->nlmsg_type == NLMSG_ERROR) {
            // The kernel sends a negated errno value, hence the minus signs.
            const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
            why = failure->error == -ENOENT ? QStringLiteral("no such socket")
                                            : systemError("socket table", -failure->error);
            return std::nullopt;
        }
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            continue;
        }
        const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
        // Both sides are in network byte order, so they compare without conversion.
        if (answer->id.idiag_sport != request.body.id.idiag_sport ||
            answer->id.idiag_dport != request.body.id.idiag_dport) {
            continue;
        }
        TcpSocketRecord record;
        record.uid = answer->idiag_uid;
        record.inode = answer->idiag_inode;
        record.state = answer->idiag_state;
        return record;
    }
    why = QStringLiteral("no answer for the socket");
    return std::nullopt;
}
