#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>
#include <sys/types.h>

// One TCP socket as the kernel's socket table knows it.
struct TcpSocketRecord {
    uid_t uid = 0;     // the user that made the socket
    quint64 inode = 0; // 0 when no process holds the socket any more
    int state = 0;     // the kernel's TCP state
};

// The kernel's table of TCP sockets, asked over its socket-diagnostics
// netlink interface for one socket at a time.
class SocketTable {
public:
    // The socket whose own end is local:localPort and whose other end is
    // remote:remotePort; nullopt when the kernel knows none or cannot be asked
    // (error then says why).
    static std::optional<TcpSocketRecord> find(const QHostAddress& local, quint16 localPort,
                                               const QHostAddress& remote, quint16 remotePort,
                                               QString* error = nullptr);
};
