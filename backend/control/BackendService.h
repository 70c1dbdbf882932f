#pragma once

#include "ActivationState.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QTcpServer;
class QTcpSocket;
class QTimer;
class VpnCtl;

// The control server on 127.0.0.1:10014. The first connection is the log sink,
// the second the command client, which passes the handshake and then sends
// line-framed requests. Losing either peer closes the whole server. Only root
// and the user that started the service may connect.
class BackendService : public QObject {
    Q_OBJECT
public:
    explicit BackendService(QObject* parent = nullptr);
    ~BackendService() override;

    static constexpr quint16 kPort = 10014;
    static constexpr int kConnectTimeoutMs = 10000;
    // The whole handshake must arrive within this time.
    static constexpr int kHandshakeDeadlineMs = 30000;
    // The number that the command client must echo in the handshake.
    static constexpr int kHandshakeNumber = 73910;
    // The longest line a peer may send (server lists are the longest).
    static constexpr qint64 kMaxLineBytes = 1024 * 1024;
    static constexpr qint64 kSinkReadBufferBytes = 4096;
    // Log text waiting for a slow sink beyond this is dropped, not queued.
    static constexpr qint64 kMaxLogBacklogBytes = 1024 * 1024;

    bool clientConnected() const;

    // The controller of the last successful handshake (null when none).
    static VpnCtl* currentController();

    // One reply: the tag, the number of values, the values; then flushed.
    static void writeReply(QTcpSocket* socket, const QString& tag, const QStringList& values);

    // Whether a folder that a peer names in the handshake is the service's
    // own (the same absolute path, a trailing slash aside). The service never
    // uses the peer's text: only its own folders are ever opened.
    static bool namesFolder(const QString& named, const QString& own);

signals:
    void serviceClosed();

public slots:
    void start();
    void onLocalConnectionIsChanged();

private slots:
    void onClilentConnected();
    void onClientConnectTimeout();
    void onClientDisconnected();
    void closeService();
    void stopVpn();
    void onClientReadyRead();
    void onLog(QString log, int msg_type);

    void onActivationStateChanged(ActivationState state);
    void onRequestActivation();
    void onRequestActivationBecauseInternetRestored();
    void onActivationFailed(QString host);
    void onForcedActivationFailed(QString host);
    void onVpnConnectionEpicFail();
    void onAuthenticationFailed();
    void onConnectionToVpnProcessFailed();
    void onVpnAuthFailed();
    void onActivatingServerChanged(QString server);
    void onVpnStatisticsUpdated(quint64 read_bytes, quint64 write_bytes);
    void onRestoreSavedClusterAndServer();

private:
    // The next pending connection of root or of the service's owner; others
    // are closed at once and logged.
    QTcpSocket* nextAllowedConnection();
    bool initCommunication();
    QString readHandshakeLine(const QDeadlineTimer& deadline);
    void sendEvent(const QString& name, const QStringList& values = {});
    void dispatch();

    QTcpServer* m_server;
    QPointer<QTcpSocket> m_commandClient;
    QTimer* m_connectTimer;
    int m_requestState = 0;
    QString m_requestName;
    int m_argumentCount = 0;
    QStringList m_arguments;
};
