/*
 * Runs HTTP and HTTPS loads on a loader thread and reports each result through a callback there.
 * Public calls queue a lambda to the context object living in that thread; send() then turns the
 * request into a reply, whose finished signal leads to finish() or finishDownload(). The manager
 * and the pending set are touched only on the loader thread and so need no lock, while the
 * certificate lists are shared by all sessions and guarded by a mutex. Ending a session aborts its
 * replies on the loader thread first and stops that thread afterwards.
 */
#include "URLSession.h"

#include "PrivateFile.h"
#include "TemporaryDirectory.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSet>
#include <QSslConfiguration>
#include <QThread>

namespace platform {

namespace {

// Guards both certificate lists below. The accessors do not lock by themselves, so a caller must
// hold this mutex for as long as it uses the references they return.
QMutex& trustMutex() {
    static QMutex mutex;
    return mutex;
}

QList<QSslCertificate>& extraCertificates() {
    static QList<QSslCertificate> list;
    return list;
}

// The system's authorities and the added ones, read once per change of the
// added ones: reading the system's store on several loader threads at once
// is not safe.
QList<QSslCertificate>& trustedAuthorities() {
    static QList<QSslCertificate> list;
    return list;
}

// An empty result means that nothing was added, and send() then leaves Qt's default TLS
// configuration alone. An empty combined list means "not built yet". The result is returned by
// value, so the caller can go on using it after the lock is released.
QList<QSslCertificate> trustedAuthoritiesWithExtras() {
    QMutexLocker lock(&trustMutex());
    if (extraCertificates().isEmpty()) {
        return QList<QSslCertificate>();
    }
    if (trustedAuthorities().isEmpty()) {
        trustedAuthorities() = QSslConfiguration::systemCaCertificates() + extraCertificates();
    }
    return trustedAuthorities();
}

// Dynamic properties set on a reply to keep what its error code alone cannot tell: whether its
// certificate raised errors, and whether shutdown() aborted it. transportError() gets both as
// flags.
const char* const CertificateRejectedProperty = "calvenorCertificateRejected";
const char* const CancelledProperty = "calvenorCancelled";

} // namespace

namespace {

// One download's file while its body comes in (loader thread only).
struct Download {
    QFile file;
    QString path;
    // Set by a short write or a failed flush. It takes precedence over the reply's own error,
    // which after our abort would only say that the operation was cancelled.
    bool writeFailed = false;
};

} // namespace

struct URLSession::Private {
    QThread thread;
    QObject* context = nullptr;               // lives in the loader thread
    QNetworkAccessManager* manager = nullptr; // loader thread only
    // Replies whose completion is still owed. Taking a reply out of this set is what entitles
    // finish() or finishDownload() to complete it, so a second finished signal does nothing.
    QSet<QNetworkReply*> pending;             // loader thread only

    QNetworkReply* send(const URLRequest& request, Error* error);
    void start(const URLRequest& request, const Completion& completion);
    void finish(QNetworkReply* reply, const Completion& completion);
    void startDownload(const URLRequest& request, const QString& folder,
                       const DownloadCompletion& completion, const DownloadProgress& progress);
    static void receive(QNetworkReply* reply, Download& download, const DownloadProgress& progress);
    void finishDownload(QNetworkReply* reply, const std::shared_ptr<Download>& download,
                        const DownloadCompletion& completion);
    void shutdown();
};

// The object is deliberately held by a plain pointer: no destructor runs at static destruction, so
// stopping the thread is left to endSharedSession().
URLSession* URLSession::sharedSession() {
    static URLSession* const shared = new URLSession();
    return shared;
}

void URLSession::endSharedSession() {
    std::shared_ptr<Private> p = sharedSession()->d;
    // A second call must stop here: with the thread ended, no event loop would take the blocking
    // call below and it would wait forever.
    if (!p->thread.isRunning()) {
        return;
    }
    // Waits until the loader thread has run shutdown(). Its event loop must still be running for
    // that, hence quit() comes after. Called on the loader thread itself, this would deadlock.
    QMetaObject::invokeMethod(
        p->context, [p] { p->shutdown(); }, Qt::BlockingQueuedConnection);
    p->thread.quit();
    p->thread.wait();
}

URLSession::URLSession()
    : d(std::make_shared<Private>()) {
    d->thread.setObjectName(QStringLiteral("URLSession loader"));
    // The context has no parent, as an object with a parent cannot be moved to another thread.
    // Calls queued to it run in the loader thread once its event loop is up.
    d->context = new QObject();
    d->context->moveToThread(&d->thread);
    d->thread.start();
}

// Tasks queued earlier run before shutdown(), because events for the same object are delivered in
// order; their replies are then aborted along with the others.
URLSession::~URLSession() {
    std::shared_ptr<Private> p = d;
    QMetaObject::invokeMethod(
        p->context, [p] { p->shutdown(); }, Qt::BlockingQueuedConnection);
    p->thread.quit();
    p->thread.wait();
    // The context may be deleted from this thread only because its own thread has finished; before
    // wait() it could still be handling events.
    delete p->context;
    p->context = nullptr;
}

// The lambda holds its own reference to the private state and copies of the request and the
// completion, so the caller's objects may go at once. The queued connection keeps the completion
// from running inside this call, even when a completion on the loader thread starts another task.
void URLSession::dataTask(const URLRequest& request, Completion completion) {
    std::shared_ptr<Private> p = d;
    QMetaObject::invokeMethod(
        p->context, [p, request, completion] { p->start(request, completion); },
        Qt::QueuedConnection);
}

// Checks the request, sends it and enters the reply in pending. On null, *error is set and no
// reply exists, so the caller has to run the completion itself; otherwise the caller must connect
// finished before it returns to the event loop.
QNetworkReply* URLSession::Private::send(const URLRequest& request, Error* error) {
    const QUrl url = request.url();
    if (!url.isValid()) {
        *error = urlError(BadURL);
        return nullptr;
    }
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        url.host().isEmpty()) {
        *error = urlError(UnsupportedURL);
        return nullptr;
    }
    // Created on first use because a network manager must be used in the thread it lives in, and
    // this code runs in the loader thread.
    if (!manager) {
        manager = new QNetworkAccessManager(context);
    }

    QNetworkRequest networkRequest(url);
    // Follows redirects from http to https but not back. A refused one ends as
    // InsecureRedirectError, which transportError() reports as InsecureConnectionRefused.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::NoLessSafeRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                request.cachePolicy() == URLRequest::ReloadIgnoringLocalCacheData
                                    ? QNetworkRequest::AlwaysNetwork
                                    : QNetworkRequest::PreferNetwork);
    // Zero and negative values fall back to 60 seconds, since a transfer time-out of 0 would
    // switch it off in Qt. Seconds become milliseconds: 2.5 gives 2500.
    const double timeout = request.timeoutInterval() > 0 ? request.timeoutInterval()
                                                         : URLRequest::DefaultTimeoutInterval;
    networkRequest.setTransferTimeout(static_cast<int>(timeout * 1000));
    for (const auto& header : request.allHTTPHeaderFields()) {
        networkRequest.setRawHeader(header.first, header.second);
    }
    const QList<QSslCertificate> authorities = trustedAuthoritiesWithExtras();
    if (!authorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // This replaces the whole authority list, which is why the added certificates come merged
        // with the system's.
        tls.setCaCertificates(authorities);
        networkRequest.setSslConfiguration(tls);
    }

    // An empty method counts as GET, and "post" is matched as POST. GET and HEAD drop the body;
    // other methods, such as DELETE, pass it on.
    const QByteArray method =
        request.httpMethod().isEmpty() ? QByteArray("GET") : request.httpMethod().toUpper();
    QNetworkReply* reply = nullptr;
    if (method == "GET") {
        reply = manager->get(networkRequest);
    } else if (method == "HEAD") {
        reply = manager->head(networkRequest);
    } else if (method == "POST") {
        reply = manager->post(networkRequest, request.httpBody());
    } else if (method == "PUT") {
        reply = manager->put(networkRequest, request.httpBody());
    } else {
        reply = manager->sendCustomRequest(networkRequest, method, request.httpBody());
    }
    pending.insert(reply);
    // Only notes the rejection. As ignoreSslErrors() is not called, Qt goes on to fail the
    // handshake, and the note later selects ServerCertificateUntrusted.
    QObject::connect(reply, &QNetworkReply::sslErrors, context, [reply](const QList<QSslError>&) {
        reply->setProperty(CertificateRejectedProperty, true);
    });
    return reply;
}

// Completes at once when nothing could be sent; otherwise finish() does it.
void URLSession::Private::start(const URLRequest& request, const Completion& completion) {
    Error error;
    QNetworkReply* reply = send(request, &error);
    if (!reply) {
        completion(QByteArray(), URLResponse(), error);
        return;
    }
    QObject::connect(reply, &QNetworkReply::finished, context,
                     [this, reply, completion] { finish(reply, completion); });
}

void URLSession::Private::finish(QNetworkReply* reply, const Completion& completion) {
    if (!pending.remove(reply)) {
        return;
    }
    // The reply is still emitting its signal here, so it must outlive this call; it is deleted
    // once control is back in the event loop.
    reply->deleteLater();
    const QNetworkReply::NetworkError networkError = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 404 is delivered with its body and an empty error. A connection lost halfway through a 200
    // body is an error, and the part received is dropped.
    if (status > 0 && !isTransportFailure(networkError)) {
        const URLResponse response(reply->url(), status, reply->rawHeaderPairs());
        completion(reply->readAll(), response, Error());
        return;
    }
    completion(QByteArray(), URLResponse(),
               transportError(networkError, reply->property(CertificateRejectedProperty).toBool(),
                              reply->property(CancelledProperty).toBool()));
}

void URLSession::downloadTask(const URLRequest& request, DownloadCompletion completion,
                              DownloadProgress progress, const QString& folder) {
    std::shared_ptr<Private> p = d;
    QMetaObject::invokeMethod(
        p->context,
        [p, request, completion, progress, folder] {
            p->startDownload(request, folder, completion, progress);
        },
        Qt::QueuedConnection);
}

void URLSession::Private::startDownload(const URLRequest& request, const QString& folder,
                                        const DownloadCompletion& completion,
                                        const DownloadProgress& progress) {
    const QString directory = folder.isEmpty() ? TemporaryDirectory::path() : folder;
    auto download = std::make_shared<Download>();
    download->path =
        PrivateFile::create(directory, QStringLiteral("download-"), QString(), download->file);
    // The file is made before anything is sent, so a folder that cannot be used costs no network
    // traffic.
    if (download->path.isNull()) {
        completion(QString(), URLResponse(), urlError(CannotCreateFile));
        return;
    }
    Error error;
    QNetworkReply* reply = send(request, &error);
    if (!reply) {
        // No finished signal will come for this download, so its empty file is removed here.
        download->file.close();
        QFile::remove(download->path);
        completion(QString(), URLResponse(), error);
        return;
    }
    // Qt keeps at most this much of the body unread; the rest waits in the socket.
    reply->setReadBufferSize(256 * 1024);
    // Both lambdas share ownership of the download, which keeps its file open until the reply has
    // finished.
    QObject::connect(reply, &QNetworkReply::readyRead, context,
                     [reply, download, progress] { receive(reply, *download, progress); });
    QObject::connect(reply, &QNetworkReply::finished, context,
                     [this, reply, download, completion, progress] {
                         // Takes what arrived after the last readyRead before the file is closed;
                         // without it the end of the body could be lost.
                         receive(reply, *download, progress);
                         finishDownload(reply, download, completion);
                     });
}

// Moves the bytes waiting in the reply to the file, which also makes room in the limited read
// buffer for more. Does nothing after a failed write or once the reply is closed.
void URLSession::Private::receive(QNetworkReply* reply, Download& download,
                                  const DownloadProgress& progress) {
    if (download.writeFailed || !reply->isOpen()) {
        return;
    }
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty()) {
        return;
    }
    if (download.file.write(chunk) != chunk.size()) {
        // Must be set before abort(), which emits finished during the call: that runs receive()
        // again, which has to return at once, and then finishDownload(), which has to see the
        // failure.
        download.writeFailed = true;
        reply->abort();
        return;
    }
    if (progress) {
        // A reply without a Content-Length, as with chunked encoding, reports -1. The file starts
        // empty and is only appended to, so its position is the number of bytes written.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        progress(download.file.pos(), length.isValid() ? length.toLongLong() : -1);
    }
}

void URLSession::Private::finishDownload(QNetworkReply* reply,
                                         const std::shared_ptr<Download>& download,
                                         const DownloadCompletion& completion) {
    if (!pending.remove(reply)) {
        return;
    }
    reply->deleteLater();
    // QFile buffers its writes, so a full disk may show only here. Flushing before the checks
    // below keeps a truncated file from being reported as complete.
    if (!download->file.flush()) {
        download->writeFailed = true;
    }
    download->file.close();
    const QString location = download->path;

    const QNetworkReply::NetworkError networkError = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Checked first because the abort after a failed write would otherwise be taken for a
    // time-out.
    if (download->writeFailed) {
        QFile::remove(location);
        completion(QString(), URLResponse(), urlError(CannotWriteToFile));
        return;
    }
    if (status > 0 && !isTransportFailure(networkError)) {
        const URLResponse response(reply->url(), status, reply->rawHeaderPairs());
        // The file is already closed, so the completion can read or move it, but it must do so
        // before returning: the next line removes whatever is still at this path.
        completion(location, response, Error());
        QFile::remove(location);
        return;
    }
    QFile::remove(location);
    completion(QString(), URLResponse(),
               transportError(networkError, reply->property(CertificateRejectedProperty).toBool(),
                              reply->property(CancelledProperty).toBool()));
}

void URLSession::Private::shutdown() {
    // Works on a copy, since each abort() runs the completion at once and takes its reply out of
    // pending. The property is set beforehand so that the completion gets Cancelled instead of
    // TimedOut.
    const QList<QNetworkReply*> replies = pending.values();
    for (QNetworkReply* reply : replies) {
        reply->setProperty(CancelledProperty, true);
        reply->abort();
    }
    // Deletes the manager in its own thread, together with the replies it still owns that were
    // waiting for deleteLater().
    delete manager;
    manager = nullptr;
}

// Says nothing about whether an answer arrived: callers also require a status above 0. NoError
// without a status therefore still ends in transportError(), as Unknown.
bool URLSession::isTransportFailure(QNetworkReply::NetworkError networkError) {
    // Qt numbers the errors that stand for an HTTP status from 200 on (content)
    // and from 400 on (server); below 200 is the connection's failure. Statuses
    // 400 and 418 are filed as a protocol error and 407 as a proxy error.
    switch (networkError) {
    case QNetworkReply::NoError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return false;
    default:
        break;
    }
    const int value = static_cast<int>(networkError);
    // For example, ContentNotFoundError (203, for a 404) and InternalServerError (401, for a 500)
    // count as answers, while RemoteHostClosedError (2) and ProtocolUnknownError (301) are
    // failures.
    const bool httpStatusError = (value >= 200 && value < 300) || (value >= 400 && value < 500);
    return !httpStatusError;
}

Error URLSession::transportError(QNetworkReply::NetworkError networkError, bool certificateRejected,
                                 bool cancelled) {
    switch (networkError) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return urlError(CannotConnectToHost);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return urlError(NetworkConnectionLost);
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return urlError(CannotFindHost);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return urlError(TimedOut);
    case QNetworkReply::OperationCanceledError:
        // Sessions cancel only when they go away; any other cancel is the transfer time-out.
        return urlError(cancelled ? Cancelled : TimedOut);
    case QNetworkReply::SslHandshakeFailedError:
        // Without a noted certificate error the handshake itself broke down, for instance because
        // the two sides share no protocol version.
        return urlError(certificateRejected ? ServerCertificateUntrusted : SecureConnectionFailed);
    case QNetworkReply::NetworkSessionFailedError:
        return urlError(NotConnectedToInternet);
    case QNetworkReply::TooManyRedirectsError:
        return urlError(HTTPTooManyRedirects);
    case QNetworkReply::InsecureRedirectError:
        return urlError(InsecureConnectionRefused);
    case QNetworkReply::ProtocolUnknownError:
        return urlError(UnsupportedURL);
    case QNetworkReply::ProtocolFailure:
        return urlError(CannotParseResponse);
    default:
        return urlError(Unknown);
    }
}

Error URLSession::urlError(int code) {
    QString description;
    switch (code) {
    case Cancelled:
        description = QStringLiteral("cancelled");
        break;
    case BadURL:
        description = QStringLiteral("bad URL");
        break;
    case TimedOut:
        description = QStringLiteral("The request timed out.");
        break;
    case UnsupportedURL:
        description = QStringLiteral("unsupported URL");
        break;
    case CannotFindHost:
        description = QStringLiteral("A server with the specified hostname could not be found.");
        break;
    case CannotConnectToHost:
        description = QStringLiteral("Could not connect to the server.");
        break;
    case NetworkConnectionLost:
        description = QStringLiteral("The network connection was lost.");
        break;
    case HTTPTooManyRedirects:
        description = QStringLiteral("too many HTTP redirects");
        break;
    case NotConnectedToInternet:
        description = QStringLiteral("The Internet connection appears to be offline.");
        break;
    case CannotParseResponse:
        description = QStringLiteral("cannot parse response");
        break;
    case InsecureConnectionRefused:
        description = QStringLiteral("The resource could not be loaded because a secure "
                                     "connection is required.");
        break;
    case SecureConnectionFailed:
        description = QStringLiteral(
            "An SSL error has occurred and a secure connection to the server cannot be made.");
        break;
    case ServerCertificateUntrusted:
        description = QStringLiteral("The certificate for this server is invalid.");
        break;
    case CannotCreateFile:
        description = QStringLiteral("cannot create file");
        break;
    case CannotWriteToFile:
        description = QStringLiteral("cannot write to file");
        break;
    default:
        // Replaces an unlisted code, so that code and description agree: urlError(5) carries -1.
        code = Unknown;
        description = QStringLiteral("unknown error");
        break;
    }
    return Error::withDescription(Error::URLErrorDomain, code, description);
}

void URLSession::addTrustedCertificates(const QList<QSslCertificate>& certificates) {
    QMutexLocker lock(&trustMutex());
    for (const QSslCertificate& certificate : certificates) {
        if (!certificate.isNull() && !extraCertificates().contains(certificate)) {
            extraCertificates().append(certificate);
            // Drops the combined list so that the next request builds it again with the new
            // certificate; requests already sent keep their configuration. Null and known
            // certificates leave it untouched, sparing another read of the system's store.
            trustedAuthorities().clear();
        }
    }
}

// Returns false when the file cannot be opened or holds no PEM certificate. True does not mean
// that something was added: the certificates may all be known already.
bool URLSession::addTrustedCertificatesFromPemFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll());
    if (certificates.isEmpty()) {
        return false;
    }
    addTrustedCertificates(certificates);
    return true;
}

} // namespace platform
