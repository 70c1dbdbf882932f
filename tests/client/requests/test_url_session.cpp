/*
 * Runs URLSession against two local scripted servers, one plain and one with TLS, and checks which
 * status, data and error reach the completion. initTestCase makes the certificates and scripts the
 * replies; run then turns an asynchronous task into a blocking call that hands back a Result.
 * QtTest runs the slots in the order they are declared, and that order matters: the unknown CA
 * must be refused before trustedTestCaGivesAnswer adds it, and the later TLS tests need it added.
 * errorMapping involves no server and calls the mapping function directly.
 */
#include "HttpScriptServer.h"
#include "URLSession.h"

#include <QEventLoop>
#include <QProcess>
#include <QSslKey>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

using platform::Error;
using platform::URLRequest;
using platform::URLResponse;
using platform::URLSession;

namespace {

// What one completion delivered, and the thread it ran on. If the wait ran out, done stays false
// and the other fields may still hold their defaults, which look like an empty answer without an
// error, so tests check done first.
struct Result {
    bool done = false;
    QByteArray data;
    URLResponse response;
    Error error;
    QThread* thread = nullptr;
};

// Runs one task and waits for its completion (at most timeoutMs).
Result run(URLSession* session, const URLRequest& request, int timeoutMs = 20000) {
    // Owned jointly by this function and both lambdas, so the session's thread fills the same
    // object that is copied out at the end.
    auto result = std::make_shared<Result>();
    QEventLoop loop;
    // Either this timer or the completion ends the loop; done tells which of them it was.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    session->dataTask(request, [result, &loop](QByteArray data, URLResponse response, Error error) {
        result->data = data;
        result->response = response;
        result->error = error;
        result->thread = QThread::currentThread();
        // The completion runs on the session's thread, so this call is queued to the thread that
        // owns the loop. There done is set after the other fields have been written. A quick
        // answer is not lost either: the queued call waits until exec runs, while a direct quit
        // before exec would have no effect.
        QMetaObject::invokeMethod(&loop, [result, &loop] {
            result->done = true;
            loop.quit();
        });
    });
    loop.exec();
    return *result;
}

// A path part that stands in for the account key: no error text may show it.
const QByteArray Secret = "SECRET-ACCOUNT-KEY";

} // namespace

// The servers live as long as the test object, so handlers registered in one slot stay in place
// for the later ones.
class TestURLSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Runs first: the test CA is not trusted yet.
    void certificateOfUnknownCaIsRefused();
    void trustedTestCaGivesAnswer();
    void certificateForAnotherHostIsRefused();
    void redirectFromHttpsToHttpIsRefused();
    void answers_data();
    void answers();
    void connectionRefused();
    void hostNotFound();
    void transferTimeout();
    void urlsThatCannotBeLoaded_data();
    void urlsThatCannotBeLoaded();
    void requestCarriesMethodHeadersAndBody();
    void completionsRunOnTheLoaderThread();
    void destroyedSessionCancelsItsTasks();
    void errorMapping_data();
    void errorMapping();

private:
    // The secret becomes the last path segment, so "/ok" is requested as /ok/SECRET-ACCOUNT-KEY
    // and verifyNoUrlIn can look for it in error texts. Handlers are registered under the first
    // part alone, so these tests rely on the server matching by the start of the path.
    QUrl plainUrl(const QByteArray& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2/%3")
                        .arg(m_plain.serverPort())
                        .arg(QString::fromLatin1(path), QString::fromLatin1(Secret)));
    }
    static void verifyNoUrlIn(const Error& error);

    QTemporaryDir m_pki;
    // The list of seen requests grows from test to test, so tests compare its size before and
    // after a call instead of expecting a fixed number.
    HttpScriptServer m_plain;
    HttpScriptServer m_tls;
};

// If a check in this slot fails, QtTest runs none of the tests.
void TestURLSession::initTestCase() {
    QVERIFY(m_pki.isValid());
    QCOMPARE(QProcess::execute(
                 QStringLiteral("bash"),
                 {QStringLiteral(VPN_SOURCE_DIR "/tests/support/make-test-pki"), m_pki.path()}),
             0);
    QFile certFile(m_pki.filePath(QStringLiteral("server.crt")));
    QFile keyFile(m_pki.filePath(QStringLiteral("server.key")));
    QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate certificate(certFile.readAll(), QSsl::Pem);
    // The algorithm must match the key that the script makes: QSslKey comes out null for a key of
    // another kind, which the next check catches.
    const QSslKey key(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    QVERIFY(!certificate.isNull() && !key.isNull());
    m_tls.useTls(certificate, key);
    QVERIFY(m_tls.listen(QHostAddress::AnyIPv4, 0));
    m_tls.on("/ok", [](QTcpSocket* socket, const HttpScriptServer::Request&) {
        socket->write(HttpScriptServer::response(200, "secure"));
        socket->disconnectFromHost();
    });

    QVERIFY(m_plain.listenLocal());
    // Makes a handler that sends one fixed reply and closes the connection. The inner lambda
    // copies status, body and headers, since it runs long after this function has returned.
    const auto answer = [](int status, QByteArray body, QByteArray headers = QByteArray()) {
        return [=](QTcpSocket* socket, const HttpScriptServer::Request&) {
            socket->write(HttpScriptServer::response(status, body, headers));
            socket->disconnectFromHost();
        };
    };
    m_plain.on("/ok", answer(200, "hello"));
    m_plain.on("/error500", answer(500, R"({"support":""})"));
    m_plain.on("/missing", answer(404, "not here"));
    m_plain.on("/bad", answer(400, R"({"success":0})"));
    m_plain.on("/teapot", answer(418, R"({"success":0})"));
    m_plain.on("/proxyauth", answer(407, R"({"success":0})"));
    m_plain.on("/empty", answer(204, ""));
    // The Location has no host, so the client has to resolve it against the address it asked,
    // which leads to the "/target" handler below.
    m_plain.on("/redirect", answer(302, "", "Location: /target/x\r\n"));
    m_plain.on("/target", answer(200, "arrived"));
    m_plain.on("/drop",
               [](QTcpSocket* socket, const HttpScriptServer::Request&) { socket->abort(); });
    // Announces 100 bytes, sends 10 and closes, so the client can tell that the body is
    // incomplete.
    m_plain.on("/cut", [](QTcpSocket* socket, const HttpScriptServer::Request&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        socket->flush();
        socket->disconnectFromHost();
    });
    m_plain.on("/garbage", [](QTcpSocket* socket, const HttpScriptServer::Request&) {
        socket->write("this is not HTTP at all\r\n\r\n");
        socket->disconnectFromHost();
    });
    // Takes the request and never replies, which keeps a task open for the time-out and cancel
    // tests.
    m_plain.on("/silent", [](QTcpSocket*, const HttpScriptServer::Request&) {});
    // Sends the fixed text "echo"; the request's own body does not come back.
    m_plain.on("/echo", answer(200, "echo"));
}

// Looks for the key, the host and the scheme separately, so part of a URL is found as well as a
// whole one. A failed check leaves only this function: QtTest records the failure, but the caller
// goes on.
void TestURLSession::verifyNoUrlIn(const Error& error) {
    const QString text = error.debugDescription();
    QVERIFY2(!text.contains(QString::fromLatin1(Secret)), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("127.0.0")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("http")), qPrintable(text));
}

void TestURLSession::certificateOfUnknownCaIsRefused() {
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/ok/%2")
                       .arg(m_tls.serverPort())
                       .arg(QString::fromLatin1(Secret)));
    const Result result = run(URLSession::sharedSession(), URLRequest(url));
    QVERIFY(result.done);
    QCOMPARE(result.error.domain(), QStringLiteral("NSURLErrorDomain"));
    QCOMPARE(result.error.code(), -1202);
    QCOMPARE(result.response.statusCode(), 0);
    verifyNoUrlIn(result.error);
}

void TestURLSession::trustedTestCaGivesAnswer() {
    // A file that cannot be read must be reported as false, not passed over.
    QVERIFY(!URLSession::addTrustedCertificatesFromPemFile(m_pki.filePath("no-such-file")));
    // The shared session has already refused this server once, so the added CA must also take
    // effect for a session that is in use.
    QVERIFY(URLSession::addTrustedCertificatesFromPemFile(m_pki.filePath("ca.crt")));
    const QUrl url(QStringLiteral("https://localhost:%1/ok").arg(m_tls.serverPort()));
    const Result result = run(URLSession::sharedSession(), URLRequest(url));
    QVERIFY(result.done);
    QVERIFY2(result.error.isNull(), qPrintable(result.error.debugDescription()));
    QCOMPARE(result.response.statusCode(), 200);
    QCOMPARE(result.data, QByteArray("secure"));
}

void TestURLSession::certificateForAnotherHostIsRefused() {
    // The certificate names localhost and 127.0.0.1 only; trust in its CA changes nothing.
    const QUrl url(QStringLiteral("https://127.0.0.2:%1/ok").arg(m_tls.serverPort()));
    const Result result = run(URLSession::sharedSession(), URLRequest(url));
    QVERIFY(result.done);
    QCOMPARE(result.error.code(), -1202);
}

void TestURLSession::redirectFromHttpsToHttpIsRefused() {
    const QByteArray location =
        "Location: http://127.0.0.1:" + QByteArray::number(m_plain.serverPort()) + "/ok\r\n";
    // Registered here and not in initTestCase because only this test needs it; the target, with
    // the plain server's port, is copied into the handler.
    m_tls.on("/tohttp", [location](QTcpSocket* socket, const HttpScriptServer::Request&) {
        socket->write(HttpScriptServer::response(302, "", location));
        socket->disconnectFromHost();
    });
    const int before = m_plain.requests().size();
    const QUrl url(QStringLiteral("https://localhost:%1/tohttp").arg(m_tls.serverPort()));
    const Result result = run(URLSession::sharedSession(), URLRequest(url));
    QVERIFY(result.done);
    QCOMPARE(result.error.code(), -1022);
    // The error alone would not show whether the plain request had gone out before the refusal.
    // The unchanged count shows that it had not.
    QCOMPARE(m_plain.requests().size(), before);
}

// The rule behind the rows: a complete HTTP reply is an answer whatever its status, and carries no
// error. A transport failure gives an error, and then status 0 and empty data.
void TestURLSession::answers_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("errorCode"); // 0: no error

    QTest::newRow("200") << QByteArray("/ok") << 200 << QByteArray("hello") << 0;
    QTest::newRow("500 with a body is an answer")
        << QByteArray("/error500") << 500 << QByteArray(R"({"support":""})") << 0;
    QTest::newRow("404 is an answer")
        << QByteArray("/missing") << 404 << QByteArray("not here") << 0;
    // Qt files these two statuses under a protocol error, not a content error.
    QTest::newRow("400 is an answer")
        << QByteArray("/bad") << 400 << QByteArray(R"({"success":0})") << 0;
    QTest::newRow("418 is an answer")
        << QByteArray("/teapot") << 418 << QByteArray(R"({"success":0})") << 0;
    QTest::newRow("407 is an answer")
        << QByteArray("/proxyauth") << 407 << QByteArray(R"({"success":0})") << 0;
    QTest::newRow("204 without body") << QByteArray("/empty") << 204 << QByteArray() << 0;
    // The status belongs to the final reply: /redirect gives 302, /target gives 200, and only the
    // 200 is seen.
    QTest::newRow("redirect followed")
        << QByteArray("/redirect") << 200 << QByteArray("arrived") << 0;
    QTest::newRow("dropped before the answer") << QByteArray("/drop") << 0 << QByteArray() << -1005;
    // A 200 status line and ten bytes did arrive, yet the row expects status 0 and no data: a
    // partial answer is not passed on.
    QTest::newRow("body cut off") << QByteArray("/cut") << 0 << QByteArray() << -1005;
    QTest::newRow("not HTTP") << QByteArray("/garbage") << 0 << QByteArray() << -1005;
}

void TestURLSession::answers() {
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, errorCode);
    const Result result = run(URLSession::sharedSession(), URLRequest(plainUrl(path)));
    QVERIFY(result.done);
    QCOMPARE(result.response.statusCode(), status);
    QCOMPARE(result.data, body);
    if (errorCode == 0) {
        QVERIFY2(result.error.isNull(), qPrintable(result.error.debugDescription()));
    } else {
        QCOMPARE(result.error.domain(), QStringLiteral("NSURLErrorDomain"));
        QCOMPARE(result.error.code(), errorCode);
        verifyNoUrlIn(result.error);
    }
}

// Opening and closing a listener yields a port number on which nothing listens. The URL says
// https, but the connection fails before TLS begins, so no certificate is involved.
void TestURLSession::connectionRefused() {
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const Result result =
        run(URLSession::sharedSession(), URLRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/x/%2")
                                                             .arg(port)
                                                             .arg(QString::fromLatin1(Secret)))));
    QVERIFY(result.done);
    QCOMPARE(result.error.code(), -1004);
    QCOMPARE(result.error.localizedDescription(),
             QStringLiteral("Could not connect to the server."));
    verifyNoUrlIn(result.error);
}

// The .invalid domain is reserved and never assigned, so the lookup cannot find a real host.
void TestURLSession::hostNotFound() {
    const Result result = run(URLSession::sharedSession(),
                              URLRequest(QUrl(QStringLiteral("https://no-such-host.invalid/x"))));
    QVERIFY(result.done);
    QCOMPARE(result.error.code(), -1003);
}

// The request's own limit of 1.0 has to run out well before the 15000 ms of run. If done is true,
// the session ended the task and not the outer timer.
void TestURLSession::transferTimeout() {
    const Result result =
        run(URLSession::sharedSession(), URLRequest(plainUrl("/silent"), 0, 1.0), 15000);
    QVERIFY(result.done);
    QCOMPARE(result.error.code(), -1001);
    QCOMPARE(result.error.localizedDescription(), QStringLiteral("The request timed out."));
}

// An empty URL gives -1000. A URL that has content but no http or https scheme gives -1002, and
// the relative one counts here because it has no scheme at all.
void TestURLSession::urlsThatCannotBeLoaded_data() {
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("errorCode");
    QTest::newRow("empty") << QUrl() << -1000;
    QTest::newRow("relative") << QUrl(QStringLiteral("/api1/x")) << -1002;
    QTest::newRow("other scheme") << QUrl(QStringLiteral("ftp://127.0.0.1/x")) << -1002;
    QTest::newRow("file") << QUrl(QStringLiteral("file:///etc/passwd")) << -1002;
}

void TestURLSession::urlsThatCannotBeLoaded() {
    QFETCH(QUrl, url);
    QFETCH(int, errorCode);
    const Result result = run(URLSession::sharedSession(), URLRequest(url));
    // Even a URL that is refused without any network traffic is reported through the completion,
    // so a caller can wait for it as for other tasks.
    QVERIFY(result.done);
    QCOMPARE(result.error.code(), errorCode);
    QVERIFY(result.data.isEmpty());
}

void TestURLSession::requestCarriesMethodHeadersAndBody() {
    URLRequest request(plainUrl("/echo"), URLRequest::ReloadIgnoringLocalCacheData);
    request.setHttpMethod("POST");
    request.setValue("text/plain", "Content-Type");
    // Header names ignore case, so this replaces the value set just above instead of adding a
    // second header.
    request.setValue("application/json", "content-type");
    request.setHttpBody(R"({"a":1})");
    const int before = m_plain.requests().size();
    const Result result = run(URLSession::sharedSession(), request);
    QVERIFY(result.done);
    QCOMPARE(result.response.statusCode(), 200);
    // Exactly one more request: the POST must not be sent twice.
    QCOMPARE(m_plain.requests().size(), before + 1);
    const HttpScriptServer::Request seen = m_plain.requests().last();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(seen.body, QByteArray(R"({"a":1})"));
    // 4 is the length of the reply "echo", not of the 7 bytes that were sent.
    QCOMPARE(result.response.valueForHTTPHeaderField("content-length"), QByteArray("4"));
}

// Tasks of one session share one thread, and a second session has a thread of its own. Both
// sessions still exist when the pointers are compared, so different pointers do mean different
// threads.
void TestURLSession::completionsRunOnTheLoaderThread() {
    const Result first = run(URLSession::sharedSession(), URLRequest(plainUrl("/ok")));
    const Result second = run(URLSession::sharedSession(), URLRequest(plainUrl("/ok")));
    QVERIFY(first.done && second.done);
    QVERIFY(first.thread != QThread::currentThread());
    QCOMPARE(first.thread, second.thread);

    URLSession own;
    const Result separate = run(&own, URLRequest(plainUrl("/ok")));
    QVERIFY(separate.done);
    QCOMPARE(separate.data, QByteArray("hello"));
    QVERIFY(separate.thread != first.thread);
    QVERIFY(separate.thread != QThread::currentThread());
}

void TestURLSession::destroyedSessionCancelsItsTasks() {
    auto result = std::make_shared<Result>();
    {
        URLSession own;
        own.dataTask(URLRequest(plainUrl("/silent")),
                     [result](QByteArray, URLResponse, Error error) {
                         result->error = error;
                         result->done = true;
                     });
        // Let the request reach the server before the session goes away.
        const int before = m_plain.requests().size();
        QTRY_VERIFY_WITH_TIMEOUT(m_plain.requests().size() > before, 10000);
    }
    // Read straight after the block, with no waiting: the destructor of own must have run the
    // completion before it returned. The shared Result outlives the session for this purpose.
    QVERIFY(result->done);
    QCOMPARE(result->error.code(), -999);
}

void TestURLSession::errorMapping_data() {
    QTest::addColumn<int>("networkError");
    QTest::addColumn<bool>("certificateRejected");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<int>("code");
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << false << false
                             << -1004;
    QTest::newRow("closed") << int(QNetworkReply::RemoteHostClosedError) << false << false << -1005;
    QTest::newRow("no host") << int(QNetworkReply::HostNotFoundError) << false << false << -1003;
    QTest::newRow("socket time-out") << int(QNetworkReply::TimeoutError) << false << false << -1001;
    // Qt reports a transfer time-out and an abort with the same OperationCanceledError, so the
    // cancelled flag has to decide: false gives -1001, true gives -999.
    QTest::newRow("transfer time-out")
        << int(QNetworkReply::OperationCanceledError) << false << false << -1001;
    QTest::newRow("session ended")
        << int(QNetworkReply::OperationCanceledError) << false << true << -999;
    // The handshake error is also shared by two cases: with certificateRejected set it gives
    // -1202, without it -1200.
    QTest::newRow("certificate") << int(QNetworkReply::SslHandshakeFailedError) << true << false
                                 << -1202;
    QTest::newRow("other TLS failure")
        << int(QNetworkReply::SslHandshakeFailedError) << false << false << -1200;
    QTest::newRow("redirect loop")
        << int(QNetworkReply::TooManyRedirectsError) << false << false << -1007;
    QTest::newRow("redirect to http")
        << int(QNetworkReply::InsecureRedirectError) << false << false << -1022;
    // Network errors with no code of their own fall back to -1.
    QTest::newRow("anything else")
        << int(QNetworkReply::UnknownNetworkError) << false << false << -1;
}

void TestURLSession::errorMapping() {
    QFETCH(int, networkError);
    QFETCH(bool, certificateRejected);
    QFETCH(bool, cancelled);
    QFETCH(int, code);
    const Error error = URLSession::transportError(
        static_cast<QNetworkReply::NetworkError>(networkError), certificateRejected, cancelled);
    QCOMPARE(error.domain(), QStringLiteral("NSURLErrorDomain"));
    QCOMPARE(error.code(), code);
    QVERIFY(!error.localizedDescription().isEmpty());
}

// Creates an application object, which the event loops in run need.
QTEST_MAIN(TestURLSession)
#include "test_url_session.moc"
