#pragma once

#include "VpnState.h"
#include "VpnStatistic.h"

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QTcpSocket;

// Client of OpenVPN's management interface: answers its password and
// credential prompts, follows its real-time messages and reads its counters.
class VpnMgmt : public QObject {
    Q_OBJECT
public:
    explicit VpnMgmt(QObject* parent = nullptr);

    void start(const QString& host, quint16 port);
    void stop();
    void setAuth(const QString& username, const QString& password);
    void vpnStop();
    void getVpnStatistics();
    // Whether "signal SIGTERM" has gone out to openvpn on the current
    // connection (a stop asked for before the port's password was accepted
    // has not).
    bool stopSent() const { return m_stopSent; }

    // The two credential lines, values quoted and escaped as the management
    // protocol wants; empty when a value is unset or holds a line break.
    static QByteArray credentialLines(const QString& username, const QString& password);
    // A state line (time, state name, description, ...) read as a verdict.
    enum class StateReading { Verdict, TooFewFields, UnexpectedShutDown, NotProcessed };
    static StateReading readStateLine(const QString& line, VpnState* verdict);
    static VpnStatistic readStatistics(const QString& block);

signals:
    void vpnState(VpnState state);
    void tunnelUp(const QString& routeGateway);
    void tunnelDown();
    void vpnStatisticsReceived(VpnStatistic stats);
    void connectionToVpnProcessFailed();
    void vpnUnexpectedShutDown();

private slots:
    void onReconnect();
    void onSocketConnected();
    void onSocketError(QAbstractSocket::SocketError socketError);
    void onSocketReadyRead();
    void onVpnAuthAcceptTimeout();

private:
    enum class PortLogin { AwaitingPrompt, Answered, Accepted };

    bool handlePortLogin();
    bool handleRealtimeMessage(const QString& line);
    void handleReplyLine(const QString& line);
    void processStateMessage(const QString& line);
    void processStatisticsMessage();
    bool credentialsUsable() const;
    void sendCredentials();
    void sendStop();

    QTimer m_reconnectTimer;
    QPointer<QTcpSocket> m_socket;
    int m_retryCounter = 0;
    QString m_host;
    quint16 m_port = 0;
    QString m_username;
    QString m_password;
    bool m_firstInfoPending = false;
    bool m_credentialsRequested = false;
    bool m_statisticsBlockOpen = false;
    QString m_statisticsBuffer;
    QTimer m_authAcceptTimer;
    int m_tunnelDown = 1;
    PortLogin m_portLogin = PortLogin::AwaitingPrompt;
    // A stop asked for before the port's password was accepted.
    bool m_stopPending = false;
    bool m_stopSent = false;
};
