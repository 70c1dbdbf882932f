#pragma once

// An HTTP server of the test that answers as far as it is told: not at all
// (the answer is held), with the head and the first part of a long body, or
// in full. It remembers every connection, to tell when the client closed it.
// It never closes a connection itself: the side that closes first keeps the
// port in TIME-WAIT, and a server of the next test that binds the same fixed
// port without SO_REUSEPORT could not listen.

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class HeldHttpServer : public QObject {
public:
    enum class Answer { Held, FirstPart };
    static constexpr int BodySize = 400000;
    // More than a file's write buffer, so that part of it reaches the disk.
    static constexpr int FirstPartSize = 100000;

    bool listen(const QHostAddress& address, quint16 port) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_requests[socket] += socket->readAll();
                    if (m_requests[socket].contains("\r\n\r\n") && !m_answered.contains(socket)) {
                        m_answered.append(socket);
                        if (m_answer == Answer::FirstPart) {
                            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                                          QByteArray::number(BodySize) + "\r\n\r\n" +
                                          QByteArray(FirstPartSize, 'x'));
                        }
                    }
                });
            }
        });
        // Bound by hand with SO_REUSEPORT, as provider-api binds: a provider of
        // an earlier test that closed a connection itself left the port in
        // TIME-WAIT, which only a socket with that option may share.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        where.sin_addr.s_addr = htonl(address.toIPv4Address());
        if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(fd, 16) != 0 || !m_server.setSocketDescriptor(fd)) {
            if (fd >= 0) {
                ::close(fd);
            }
            return false;
        }
        return true;
    }
    void setAnswer(Answer answer) { m_answer = answer; }
    // Requests whose head has arrived.
    int requests() const { return m_answered.size(); }
    // Sends the rest of every answer begun.
    void finishAnswers() {
        for (const QPointer<QTcpSocket>& socket : m_answered) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState) {
                socket->write(QByteArray(BodySize - FirstPartSize, 'x'));
            }
        }
    }
    // True once every connection taken has been closed by the client.
    bool allConnectionsClosed() const {
        for (const QPointer<QTcpSocket>& socket : m_sockets) {
            if (socket && socket->state() != QAbstractSocket::UnconnectedState) {
                return false;
            }
        }
        return true;
    }
    int connections() const { return m_sockets.size(); }

private:
    QTcpServer m_server;
    Answer m_answer = Answer::Held;
    QList<QPointer<QTcpSocket>> m_sockets;
    QList<QPointer<QTcpSocket>> m_answered;
    QHash<QTcpSocket*, QByteArray> m_requests;
};
