#include "VpnProcessKiller.h"

#include "openvpn_manager.h"
#include "OpenVpnProcess.h"
#include "paths.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QTcpSocket>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr int kStopReplyMs = 5000;

void waitOneSecond() {
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// The process id of the pid file when that process is our OpenVPN.
pid_t openVpnPidFromFile() {
    const uint pid = openvpn_manager::pidFromFile();
    if (pid > 0 && OpenVpnProcess::isOurs(pid)) {
        return static_cast<pid_t>(pid);
    }
    return 0;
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
    if (!password.isNull()) {
        m_socket->write(password.toLatin1() + '\n');
    }
    m_socket->write("signal SIGTERM\n");
    m_socket->flush();
    m_socketTimer.start(kStopReplyMs);
}

void VpnProcessKiller::onSocketError(QAbstractSocket::SocketError socket_error) {
    m_socketTimer.stop();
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
    m_socketTimer.stop();
    closeCocket();
    killByPID();
}

void VpnProcessKiller::killByPID() {
    qDebug() << "VpnProcessKiller: Trying to kill OpenVPN process by PID";
    const pid_t pid = openVpnPidFromFile();
    if (pid > 0) {
        ::kill(pid, SIGTERM);
    }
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
    if (result) {
        QFile::remove(paths::OPENVPN_LAST_PID_FILE);
        QFile::rename(paths::OPENVPN_PID_FILE, paths::OPENVPN_LAST_PID_FILE);
        openvpn_manager::removeManagementPassword();
    }
    emit killAttemptFinish(result);
    if (m_autoDelete) {
        deleteLater();
    }
}

void VpnProcessKiller::closeCocket() {
    if (!m_socket) {
        return;
    }
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}
