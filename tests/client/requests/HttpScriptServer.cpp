/*
 * Answers HTTP and HTTPS requests on the loopback address through scripted handlers. An accepted
 * connection gets a socket owned by the server, encrypted if useTls() has set a certificate by
 * then and plain otherwise. serve() gathers the socket's bytes until a whole request is there,
 * records it and calls the handler found by the first path segment, or answers 404. It all runs on
 * signals, so the server's thread needs a running event loop.
 */
#include "HttpScriptServer.h"

#include <QSslSocket>

QByteArray HttpScriptServer::Request::header(const QByteArray& name) const {
    for (const auto& pair : headers) {
        // The first match wins. A missing header and one with an empty value both give an empty
        // array.
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) {
            return pair.second;
        }
    }
    return QByteArray();
}

HttpScriptServer::HttpScriptServer(QObject* parent)
    : QTcpServer(parent) {}

bool HttpScriptServer::listenLocal() {
    // Port 0 lets the system pick a free one, so servers running side by side don't clash.
    return listen(QHostAddress::LocalHost, 0);
}

void HttpScriptServer::useTls(const QSslCertificate& certificate, const QSslKey& key) {
    m_certificate = certificate;
    m_key = key;
}

void HttpScriptServer::on(const QByteArray& path, Handler handler) {
    // A second handler for a path replaces the first. The key must be a slash and one segment,
    // such as "/ok"; "/ok/x" would never be looked up.
    m_handlers.insert(path, std::move(handler));
}

QByteArray HttpScriptServer::response(int status, const QByteArray& body,
                                      const QByteArray& extraHeaders) {
    // extraHeaders sits right before the blank line that ends the head, so each header in it must
    // bring its own "\r\n".
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Status\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

void HttpScriptServer::incomingConnection(qintptr descriptor) {
    if (m_certificate.isNull()) {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        serve(socket);
        return;
    }
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    // A client that refuses the certificate ends the handshake; nothing to do then.
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), socket,
            [](const QList<QSslError>&) {});
    serve(socket);
    socket->startServerEncryption();
}

void HttpScriptServer::serve(QTcpSocket* socket) {
    // Shared with the lambda below, so a request that arrives in pieces is kept between calls.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const int end = buffer->indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        int length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0) {
                const QByteArray name = lines.at(i).left(colon).trimmed();
                const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
                request.headers.append(qMakePair(name, value));
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                    length = value.toInt();
                }
            }
        }
        // The 4 is the length of the blank line marker. With the head ending at 50 and a length of
        // 10, 64 bytes must be there.
        if (buffer->size() < end + 4 + length) {
            return;
        }
        request.body = buffer->mid(end + 4, length);
        buffer->clear();
        m_requests.append(request);
        // Handlers answer for the first path segment and everything below it.
        const QByteArray path = "/" + request.target.split('?').value(0).split('/').value(1);
        const auto handler = m_handlers.value(path);
        if (handler) {
            handler(socket, request);
        } else {
            socket->write(response(404, "no such path"));
            socket->disconnectFromHost();
        }
    });
}
