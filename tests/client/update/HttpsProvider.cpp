/*
 * Runs an HTTPS test server and steers its faults from the test process. start() chains its steps
 * with &&: the PKI script has to finish before its CA is added to the URL loader and the server
 * reads its certificate and key, and a failed step stops the rest. setFault() needs a started
 * server, since it sends to url().
 */
#include "HttpsProvider.h"

#include "UpdateTestKit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>

#include <atomic>
#include <memory>

bool HttpsProvider::start(const QString& folder, const QStringList& options) {
    const QString pki = folder + QStringLiteral("/pki");
    return kit::tool(QStringLiteral("bash"),
                     {QStringLiteral(VPN_SOURCE_DIR "/tests/support/make-test-pki"), pki}) &&
           platform::URLSession::addTrustedCertificatesFromPemFile(pki +
                                                                   QStringLiteral("/ca.crt")) &&
           m_process.start(QStringList{QStringLiteral("--cert"),
                                       pki + QStringLiteral("/server.crt"), QStringLiteral("--key"),
                                       pki + QStringLiteral("/server.key"),
                                       QStringLiteral("--test-control")}
                           << options);
}

bool HttpsProvider::setFault(const QJsonObject& fault) {
    platform::URLRequest request(QUrl(url() + QStringLiteral("/_test/faults")));
    request.setHttpMethod(fault.isEmpty() ? "DELETE" : "POST");
    request.setValue("application/json", "Content-Type");
    request.setHttpBody(QJsonDocument(fault).toJson(QJsonDocument::Compact));
    // Shared with the handler, so an answer after the 30-second deadline still has somewhere to
    // write. -1 stands for no answer yet, which also makes the result false.
    auto status = std::make_shared<std::atomic<int>>(-1);
    m_control.dataTask(request, [status](QByteArray, platform::URLResponse response,
                                         platform::Error) { *status = response.statusCode(); });
    QDeadlineTimer deadline(30000);
    while (*status < 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return *status == 200;
}
