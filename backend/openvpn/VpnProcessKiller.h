#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QTcpSocket;

// Stops our running OpenVPN: first through its management interface, then by
// the termination signal through the service's hold on it. One attempt per
// object.
class VpnProcessKiller : public QObject {
    Q_OBJECT
public:
    explicit VpnProcessKiller(QObject* parent);
    explicit VpnProcessKiller(bool autoDelete);

    void closeBySocket();
    void killByPID();
    void finishKillAttempt(bool result);
    void closeCocket();

signals:
    void killAttemptFinish(bool result);

public slots:
    void killOpenVpnProcess(const QString& host, quint16 port);

private slots:
    void onSocketError(QAbstractSocket::SocketError socket_error);
    void onSocketConnected();
    void onSocketTimerTimeout();

private:
    QPointer<QTcpSocket> m_socket;
    QString m_host;
    quint16 m_port = 0;
    bool m_autoDelete = false;
    QTimer m_socketTimer;
};
