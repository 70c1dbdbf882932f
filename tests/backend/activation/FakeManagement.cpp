/*
 * Speaks the server side of OpenVPN's line-based management protocol to one client at a time. A
 * new connection restarts the handshake; the first line received counts as the password whatever
 * it says, and later lines are recorded, with replies to the status and stop commands. The stop
 * command and a direct endProcess() share one ending: the socket closes and the process named in
 * the pid file gets SIGTERM.
 */
#include "FakeManagement.h"

#include <QFile>

#include <csignal>

FakeManagement::FakeManagement(const QString& pidFile, QObject* parent)
    : QObject(parent)
    , m_pidFile(pidFile) {
    connect(&m_server, &QTcpServer::newConnection, this, &FakeManagement::onNewConnection);
}

bool FakeManagement::listen() {
    return m_server.listen(QHostAddress::LocalHost, 10011);
}

void FakeManagement::onNewConnection() {
    QTcpSocket* socket = m_server.nextPendingConnection();
    // The newest connection wins. The recorded lines are kept, so count() covers earlier
    // connections too.
    if (m_socket) {
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = socket;
    m_passwordSeen = false;
    m_greeted = false;
    connect(socket, &QTcpSocket::readyRead, this, &FakeManagement::onReadyRead);
    socket->write("ENTER PASSWORD:");
    socket->flush();
}

void FakeManagement::onReadyRead() {
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || socket != m_socket) {
        return;
    }
    // An incomplete line stays in the socket's buffer until its line end arrives with a later
    // readyRead.
    while (socket->canReadLine()) {
        const QString line = QString::fromUtf8(socket->readLine()).trimmed();
        if (!m_passwordSeen) {
            m_passwordSeen = true;
            socket->write("SUCCESS: password is correct\r\n>INFO:OpenVPN Management Interface "
                          "Version 5 -- type 'help' for more info\r\n");
            socket->flush();
            m_greeted = true;
            continue;
        }
        m_received.append(line);
        if (line == QLatin1String("status")) {
            socket->write("OpenVPN STATISTICS\r\nUpdated,2026-12-17 00:00:00\r\nTCP/UDP read "
                          "bytes,4321\r\nTCP/UDP write bytes,1234\r\nEND\r\n");
            socket->flush();
        } else if (line == QLatin1String("signal SIGTERM")) {
            // The stop lines are written before endProcess() disconnects; disconnectFromHost()
            // still sends pending data, so the client reads them before the close.
            socket->write("SUCCESS: signal SIGTERM thrown\r\n" + m_stopLines);
            socket->flush();
            endProcess();
        }
    }
}

void FakeManagement::send(const QByteArray& lines) {
    if (m_socket) {
        m_socket->write(lines);
        m_socket->flush();
    }
}

void FakeManagement::endProcess() {
    if (m_socket) {
        m_socket->disconnectFromHost();
    }
    QFile file(m_pidFile);
    if (file.open(QIODevice::ReadOnly)) {
        const qint64 pid = file.readAll().trimmed().toLongLong();
        // A missing or unreadable number gives 0, and kill() with 0 would signal the test's own
        // process group.
        if (pid > 1) {
            ::kill(pid_t(pid), SIGTERM);
        }
    }
}
