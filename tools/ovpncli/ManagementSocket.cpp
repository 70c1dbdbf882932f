/*
 * Carries the line traffic with openvpn over a non-blocking Unix socket driven by the event loop.
 * The listening watch accepts a peer and swaps itself for a read watch, which gathers bytes in
 * m_buffer, and the owner then takes whole lines out. Handlers have to be set before the loop can
 * deliver a connection. Reading at the end of a run goes past the loop: waitForReadyRead polls the
 * socket itself and fills the same buffer without calling a handler.
 */
#include "ManagementSocket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kWriteTimeoutMs = 1000;

// The kernel supplies the pid, not the peer's own data. The -1 of a failed query equals no
// process's pid, so a check that compares pids refuses it.
pid_t peerPid(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return cred.pid;
}

} // namespace

ManagementSocket::ManagementSocket(EventLoop& loop)
    : m_loop(loop) {}

ManagementSocket::~ManagementSocket() {
    close();
}

void ManagementSocket::setHandlers(std::function<void()> onConnected,
                                   std::function<void()> onReadyRead) {
    m_onConnected = std::move(onConnected);
    m_onReadyRead = std::move(onReadyRead);
}

bool ManagementSocket::listen(const std::string& path, PeerCheck check, std::string* error) {
    m_check = std::move(check);
    m_path = path;
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The >= keeps one byte for the terminating NUL, which the zeroed address already holds after
    // the copied path.
    if (m_path.size() >= sizeof address.sun_path) {
        *error = "cannot listen for openvpn: the socket path is too long";
        return false;
    }
    std::memcpy(address.sun_path, m_path.data(), m_path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // errno becomes text before unlink and close get a chance to overwrite it.
    if (!bound || ::listen(fd, 4) != 0) {
        *error = std::string("cannot listen for openvpn: ") + std::strerror(errno);
        if (bound)
            ::unlink(m_path.c_str()); // only a file we made ourselves
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_listenWatch = m_loop.watch(m_listenFd, [this] { acceptPending(); });
    return true;
}

void ManagementSocket::acceptPending() {
    // Taking a peer ends this loop as well, since stopListening sets m_listenFd to -1. Otherwise
    // it runs until accept4 has nobody left to hand over.
    while (m_listenFd >= 0) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (m_fd >= 0 || !m_check(peerPid(fd))) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        stopListening();
        m_readWatch = m_loop.watch(m_fd, [this] {
            if (readAvailable() && m_onReadyRead)
                m_onReadyRead();
        });
        if (m_onConnected)
            m_onConnected();
    }
}

// Takes what the socket holds; true when there was anything (or the end).
bool ManagementSocket::readAvailable() {
    bool any = false;
    char chunk[4096];
    while (m_fd >= 0 && !m_ended) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, static_cast<size_t>(n));
            any = true;
            dropOverlongLine();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // End of stream or a hard error. The watch has to go, as an ended socket stays
            // readable and would wake the loop without pause. Reporting true lets the handler
            // still take the lines left in m_buffer.
            m_ended = true;
            m_loop.unwatch(m_readWatch);
            m_readWatch = 0;
            any = true;
        }
    }
    return any;
}

// A line longer than kMaxLine is dropped up to its end, never taken in parts.
void ManagementSocket::dropOverlongLine() {
    // With full chunks of 4096 bytes and no newline, 16 chunks make 65536, which is still allowed;
    // the 17th makes 69632, so the buffer is cleared and m_discarding set. Later chunks are erased
    // whole until one holds the newline, and what follows it is kept as the next line.
    if (m_discarding) {
        const size_t end = m_buffer.find('\n');
        m_buffer.erase(0, end == std::string::npos ? end : end + 1);
        m_discarding = end == std::string::npos;
    }
    if (!m_discarding && !canReadLine() && m_buffer.size() > kMaxLine) {
        m_buffer.clear();
        m_discarding = true;
    }
}

// The newline stays on the line, so a blank line comes back as "\n" and an empty string means that
// no whole line is there yet.
std::string ManagementSocket::readLine() {
    const size_t end = m_buffer.find('\n');
    if (end == std::string::npos)
        return std::string();
    std::string line = m_buffer.substr(0, end + 1);
    m_buffer.erase(0, end + 1);
    return line;
}

void ManagementSocket::write(const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (isConnected() && left > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE. A full
        // socket buffer shows as EAGAIN, and the poll below then waits for room.
        const ssize_t n = ::send(m_fd, p, left, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd pfd = {m_fd, POLLOUT, 0};
            if (::poll(&pfd, 1, kWriteTimeoutMs) <= 0)
                return; // openvpn does not read; its end shows on the socket
        } else {
            return;
        }
    }
}

bool ManagementSocket::waitForReadyRead(int msecs) {
    if (!isConnected())
        return false;
    struct pollfd pfd = {m_fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&pfd, 1, msecs);
    } while (ready < 0 && errno == EINTR);
    // False at the end of the stream even if this call read the last bytes: they are in m_buffer,
    // so callers have to read lines once more after the wait fails.
    return ready > 0 && readAvailable() && !m_ended;
}

void ManagementSocket::stopListening() {
    if (m_listenWatch)
        m_loop.unwatch(m_listenWatch);
    m_listenWatch = 0;
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        // Nobody else may even try to connect once openvpn is in.
        ::unlink(m_path.c_str());
    }
}

void ManagementSocket::close() {
    stopListening();
    // The watch goes before the descriptor, whose number the system may hand out again once it is
    // closed. Lines already in m_buffer can still be read afterwards.
    if (m_readWatch)
        m_loop.unwatch(m_readWatch);
    m_readWatch = 0;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_ended = true;
}
