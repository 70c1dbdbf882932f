#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// Stands in for OpenVPN's management interface on 127.0.0.1:10011: asks for
// the management password as openvpn does, greets, records what it is told
// and sends the lines the test gives it. On "signal SIGTERM" it plays the
// ending the test chose and ends the stand-in OpenVPN process.
class FakeManagement : public QObject {
    Q_OBJECT
public:
    explicit FakeManagement(const QString& pidFile, QObject* parent = nullptr);

    bool listen();
    bool connected() const {
        return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    }
    bool greeted() const { return m_greeted; }
    QStringList received() const { return m_received; }
    int count(const QString& line) const { return m_received.count(line); }

    void send(const QByteArray& lines);
    // What openvpn says when told to stop, before it ends (empty: only the end).
    void setStopLines(const QByteArray& lines) { m_stopLines = lines; }
    // Ends the stand-in process as openvpn would end.
    void endProcess();

private slots:
    void onNewConnection();
    void onReadyRead();

private:
    QString m_pidFile;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    bool m_passwordSeen = false;
    bool m_greeted = false;
    QStringList m_received;
    QByteArray m_stopLines = ">STATE:1797461306,EXITING,SIGTERM,,,,,\r\n";
};
