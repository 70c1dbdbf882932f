#pragma once

#include "Error.h"
#include "URLRequest.h"
#include "URLResponse.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QSslCertificate>

#include <functional>
#include <memory>

namespace platform {

// URL loading on a thread of its own (the loader queue). Every task completes
// exactly once, on that thread: callers parse there and hand their results to
// the main queue. A reply with an HTTP status is an answer whatever the status;
// a reply without one is a transport error of the URL error domain.
class URLSession {
public:
    using Completion = std::function<void(QByteArray data, URLResponse response, Error error)>;
    // The file holds the body as received; it is removed once the completion has
    // returned, unless the completion moved it away. Null on a transport error.
    using DownloadCompletion =
        std::function<void(QString location, URLResponse response, Error error)>;
    // Bytes written so far and the announced length (-1 when unknown).
    using DownloadProgress = std::function<void(qint64 written, qint64 expected)>;

    // Error codes of the URL error domain.
    enum URLErrorCode {
        Unknown = -1,
        Cancelled = -999,
        BadURL = -1000,
        TimedOut = -1001,
        UnsupportedURL = -1002,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        HTTPTooManyRedirects = -1007,
        NotConnectedToInternet = -1009,
        CannotParseResponse = -1017,
        InsecureConnectionRefused = -1022,
        SecureConnectionFailed = -1200,
        ServerCertificateUntrusted = -1202,
        CannotCreateFile = -3000,
        CannotWriteToFile = -3003,
    };

    // The process-wide session; created on first use and never released.
    static URLSession* sharedSession();
    // At the end of the process, before the application object goes: cancels
    // the shared session's unfinished tasks and stops its loader thread, so
    // that no load runs on while the process is taken down. Tasks given later
    // never start. Not to be called from one of the session's completions.
    static void endSharedSession();

    URLSession();
    // Cancels unfinished tasks (their completions get Cancelled) and ends the loader thread.
    // Must not be called from one of this session's completions.
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // Starts the load at once; the completion runs later on the loader thread.
    void dataTask(const URLRequest& request, Completion completion);

    // Streams the body into a new file (mode 0600) in the folder, never holding
    // more than a small buffer of it in memory. An empty folder means the user's
    // private temporary folder. Progress and completion run on the loader thread.
    void downloadTask(const URLRequest& request, DownloadCompletion completion,
                      DownloadProgress progress = {}, const QString& folder = QString());

    // Adds certificate authorities to the system list for the TLS of every session.
    // Verification itself always stays on. Used by tests with a CA of their own.
    static void addTrustedCertificates(const QList<QSslCertificate>& certificates);
    static bool addTrustedCertificatesFromPemFile(const QString& path);

    // The URL-domain error for a reply that failed without an HTTP answer. Its
    // description is a fixed text: Qt's own error strings name the URL.
    static Error transportError(QNetworkReply::NetworkError networkError, bool certificateRejected,
                                bool cancelled);
    static Error urlError(int code);

    // True when a reply that carries an HTTP status still failed in transport
    // (connection lost or timed out while the body came in).
    static bool isTransportFailure(QNetworkReply::NetworkError networkError);

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace platform
