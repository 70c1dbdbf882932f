#pragma once

#include "SocketTable.h"

#include <QString>

#include <optional>
#include <sys/types.h>

class QTcpSocket;

// Who may use the control port: root and the user that started the service.
// The peer's user comes from the kernel's socket table, not from the peer.
class ControlAccess {
public:
    // The user that started the service: when the service runs as root, the
    // one named in SUDO_UID (set by sudo, or by the launcher when it runs as
    // root itself); otherwise the service's own user.
    static uid_t serviceOwner();
    static uid_t ownerFrom(uid_t realUid, const char* sudoUid);

    // The user of a socket that a process still holds; a socket that no
    // process holds any more has no user to believe.
    static std::optional<uid_t> holder(const TcpSocketRecord& record);

    static bool mayConnect(uid_t user, uid_t owner);

    // The user at the other end of a loopback connection the service
    // accepted; nullopt when the kernel names none (error says why).
    static std::optional<uid_t> peerUser(const QTcpSocket& accepted, QString* error);
};
