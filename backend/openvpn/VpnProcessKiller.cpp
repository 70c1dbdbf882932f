/*
 * Ends the OpenVPN held by this service in two stages and reports the outcome through
 * killAttemptFinish. killOpenVpnProcess starts the attempt, the socket's signals or m_socketTimer
 * carry it on, and killByPID takes over when the management port does not bring the process down.
 * The paths meet in finishKillAttempt. The one-second waits run a nested event loop, so other
 * events, even the deletion of this object, can happen in the middle of a method.
 */
#include "VpnProcessKiller.h"

#include "openvpn_manager.h"
#include "OpenVpnProcess.h"

#include <QDebug>
#include <QEventLoop>
#include <QTcpSocket>

namespace {

constexpr int kStopReplyMs = 5000;

// Events of every kind go on being delivered during the wait, which is why callers guard this with
// a QPointer.
void waitOneSecond() {
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

VpnProcessKiller::VpnProcessKiller(QObject* parent)
    : QObject(parent) {
    connect(&m_socketTimer, SIGNAL(timeout()), this, SLOT(onSocketTimerTimeout()));
}

VpnProcessKiller::VpnProcessKiller(bool autoDelete)
    : QObject(nullptr)
    , m_autoDelete(autoDelete) {
    connect(&m_socketTimer, SIGNAL(timeout()), this, SLOT(onSocketTimerTimeout()));
}

void VpnProcessKiller::killOpenVpnProcess(const QString& host, quint16 port) {
    // With nothing to stop, the result is emitted before this call returns, so connect to
    // killAttemptFinish first.
    if (!openvpn_manager::isRunning()) {
        finishKillAttempt(true);
        return;
    }
    m_host = host;
    m_port = port;
    closeBySocket();
}

void VpnProcessKiller::closeBySocket() {
    qDebug() << "VpnProcessKiller: Trying to close OpenVPN process by socket";
    // Drops a socket left from an earlier call, so that two never report to the same slots.
    closeCocket();
    m_socket = new QTcpSocket(this);
    connect(m_socket, SIGNAL(errorOccurred(QAbstractSocket::SocketError)), this,
            SLOT(onSocketError(QAbstractSocket::SocketError)));
    connect(m_socket, SIGNAL(connected()), this, SLOT(onSocketConnected()));
    m_socket->connectToHost(m_host, m_port);
}

void VpnProcessKiller::onSocketConnected() {
    if (!m_socket) {
        return;
    }
    // openvpn asks for its management password first; the answer may go
    // ahead of the prompt, it reads the lines in order.
    const QString password = openvpn_manager::managementPassword();
    // Null means that no password could be read; then the command goes out alone.
    if (!password.isNull()) {
        m_socket->write(password.toLatin1() + '\n');
    }
    m_socket->write("signal SIGTERM\n");
    m_socket->flush();
    // Covers an openvpn that accepts the command but neither closes the connection nor ends.
    m_socketTimer.start(kStopReplyMs);
}

void VpnProcessKiller::onSocketError(QAbstractSocket::SocketError socket_error) {
    m_socketTimer.stop();
    // A close by the other side is the expected answer to SIGTERM, so the process gets a second to
    // end. Other errors, such as a refused connection, go straight to killByPID.
    if (socket_error == QAbstractSocket::RemoteHostClosedError) {
        QPointer<VpnProcessKiller> self(this);
        waitOneSecond();
        if (!self) {
            return;
        }
        if (!openvpn_manager::isRunning()) {
            qDebug() << "VpnProcessKiller: OpenVPN process stoped by socket";
            closeCocket();
            finishKillAttempt(true);
            return;
        }
    }
    closeCocket();
    killByPID();
}

void VpnProcessKiller::onSocketTimerTimeout() {
    // The timer repeats by default and would start a second kill.
    m_socketTimer.stop();
    closeCocket();
    killByPID();
}

void VpnProcessKiller::killByPID() {
    qDebug() << "VpnProcessKiller: Trying to kill OpenVPN process by PID";
    // Only the OpenVPN this service started and holds: never an id from a file.
    OpenVpnProcess::terminate();
    QPointer<VpnProcessKiller> self(this);
    waitOneSecond();
    if (!self) {
        return;
    }
    if (openvpn_manager::isRunning()) {
        qDebug() << "VpnProcessKiller: cannot stop OpenVPN process";
        finishKillAttempt(false);
    } else {
        qDebug() << "VpnProcessKiller: OpenVPN process killed by PID";
        finishKillAttempt(true);
    }
}

void VpnProcessKiller::finishKillAttempt(bool result) {
    // After a failure the password stays, because the OpenVPN still running asks for it at the
    // next attempt.
    if (result) {
        openvpn_manager::keepLastPid();
        openvpn_manager::removeManagementPassword();
    }
    emit killAttemptFinish(result);
    if (m_autoDelete) {
        // Deferred, since slots of this object may still be on the call stack.
        deleteLater();
    }
}

void VpnProcessKiller::closeCocket() {
    if (!m_socket) {
        return;
    }
    // Disconnected before abort(), whose signals would otherwise re-enter the slots. The socket is
    // deleted later because this may run inside one of its own signals.
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}
