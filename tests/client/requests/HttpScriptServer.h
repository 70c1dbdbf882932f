#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A small HTTP(S) server for the tests, whose answers are scripted per path,
// raw bytes included, so that broken and cut-off answers can be sent too.
class HttpScriptServer : public QTcpServer {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };
    // Handlers are chosen by the first path segment ("/ok" answers "/ok/x" too).
    // The handler writes to the socket and may close it; it may also do nothing.
    using Handler = std::function<void(QTcpSocket* socket, const Request& request)>;

    explicit HttpScriptServer(QObject* parent = nullptr);
    bool listenLocal();
    void useTls(const QSslCertificate& certificate, const QSslKey& key);
    void on(const QByteArray& path, Handler handler);

    static QByteArray response(int status, const QByteArray& body,
                               const QByteArray& extraHeaders = QByteArray());
    QList<Request> requests() const { return m_requests; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QTcpSocket* socket);

    QHash<QByteArray, Handler> m_handlers;
    QList<Request> m_requests;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
