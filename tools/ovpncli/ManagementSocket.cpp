#include "ManagementSocket.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kWriteTimeoutMs = 1000;

pid_t peerPid(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return cred.pid;
}

} // namespace

ManagementSocket::ManagementSocket(QObject* parent)
    : QObject(parent) {}

ManagementSocket::~ManagementSocket() {
    close();
}

bool ManagementSocket::listen(const QString& path, PeerCheck check, QString* error) {
    m_check = std::move(check);
    m_path = QFile::encodeName(path);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(m_path.size()) >= sizeof address.sun_path) {
        *error = QStringLiteral("cannot listen for openvpn: the socket path is too long");
        return false;
    }
    std::memcpy(address.sun_path, m_path.constData(), static_cast<size_t>(m_path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!bound || ::listen(fd, 4) != 0) {
        *error = QStringLiteral("cannot listen for openvpn: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (bound)
            ::unlink(m_path.constData()); // only a file we made ourselves
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_listenNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &ManagementSocket::acceptPending);
    return true;
}

void ManagementSocket::acceptPending() {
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
        m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, [this] {
            if (readAvailable())
                emit readyRead();
        });
        emit connected();
    }
}

// Takes what the socket holds; true when there was anything (or the end).
bool ManagementSocket::readAvailable() {
    bool any = false;
    char chunk[4096];
    while (m_fd >= 0 && !m_ended) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, static_cast<int>(n));
            any = true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            m_ended = true;
            m_readNotifier->setEnabled(false);
            any = true;
        }
    }
    return any;
}

QByteArray ManagementSocket::readLine() {
    const int end = m_buffer.indexOf('\n');
    if (end < 0)
        return QByteArray();
    const QByteArray line = m_buffer.left(end + 1);
    m_buffer.remove(0, end + 1);
    return line;
}

void ManagementSocket::write(const QByteArray& data) {
    const char* p = data.constData();
    qint64 left = data.size();
    while (isConnected() && left > 0) {
        const ssize_t n = ::send(m_fd, p, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            left -= n;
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
    return ready > 0 && readAvailable() && !m_ended;
}

void ManagementSocket::stopListening() {
    delete m_listenNotifier;
    m_listenNotifier = nullptr;
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        // Nobody else may even try to connect once openvpn is in.
        ::unlink(m_path.constData());
    }
}

void ManagementSocket::close() {
    stopListening();
    delete m_readNotifier;
    m_readNotifier = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_ended = true;
}
