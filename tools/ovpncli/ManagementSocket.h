#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <sys/types.h>

class QSocketNotifier;

// The Unix socket openvpn's management interface connects to. It listens
// until one peer passes the check, keeps that one connection and stops
// listening (the socket file goes away); any other caller is closed at once.
// A plain socket rather than QLocalServer: ovpncli then needs no Qt Network,
// which saves its loading at every start.
class ManagementSocket : public QObject {
    Q_OBJECT
public:
    using PeerCheck = std::function<bool(pid_t peerPid)>;

    explicit ManagementSocket(QObject* parent = nullptr);
    ~ManagementSocket() override;

    bool listen(const QString& path, PeerCheck check, QString* error);
    // A peer was accepted (it may have hung up since).
    bool accepted() const { return m_fd >= 0; }
    bool isConnected() const { return accepted() && !m_ended; }
    bool canReadLine() const { return m_buffer.contains('\n'); }
    QByteArray readLine();
    void write(const QByteArray& data);
    // Waits up to msecs for more input; false when none came or the peer is gone.
    bool waitForReadyRead(int msecs);
    void close();

signals:
    void connected();
    void readyRead();

private:
    void acceptPending();
    bool readAvailable();
    void stopListening();

    PeerCheck m_check;
    QByteArray m_path;
    int m_listenFd = -1;
    int m_fd = -1;
    bool m_ended = false;
    QSocketNotifier* m_listenNotifier = nullptr;
    QSocketNotifier* m_readNotifier = nullptr;
    QByteArray m_buffer;
};
