#include "ControlAccess.h"

#include <QByteArray>
#include <QTcpSocket>

#include <cstdlib>
#include <unistd.h>

uid_t ControlAccess::serviceOwner() {
    return ownerFrom(::getuid(), std::getenv("SUDO_UID"));
}

uid_t ControlAccess::ownerFrom(uid_t realUid, const char* sudoUid) {
    // Only a process that root started may believe SUDO_UID: anybody else
    // could have put it in its own environment.
    if (realUid != 0 || !sudoUid) {
        return realUid;
    }
    bool ok = false;
    const uint named = QByteArray(sudoUid).toUInt(&ok, 10);
    return ok && named != uint(-1) ? uid_t(named) : 0;
}

std::optional<uid_t> ControlAccess::holder(const TcpSocketRecord& record) {
    // Closed and orphaned sockets have no inode; the kernel reports them as
    // root's, which must not open the port.
    if (record.inode == 0) {
        return std::nullopt;
    }
    return record.uid;
}

bool ControlAccess::mayConnect(uid_t user, uid_t owner) {
    return user == 0 || user == owner;
}

std::optional<uid_t> ControlAccess::peerUser(const QTcpSocket& accepted, QString* error) {
    // The peer's own socket: its end is the peer address, its other end ours.
    const std::optional<TcpSocketRecord> record =
        SocketTable::find(accepted.peerAddress(), accepted.peerPort(), accepted.localAddress(),
                          accepted.localPort(), error);
    if (!record) {
        return std::nullopt;
    }
    const std::optional<uid_t> user = holder(*record);
    if (!user && error) {
        *error = QStringLiteral("the peer's socket is no longer held by a process");
    }
    return user;
}
