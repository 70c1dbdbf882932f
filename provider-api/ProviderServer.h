#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "AccountIssuer.h"
#include "FaultPlan.h"
#include "IpCountryTable.h"
#include "ProviderContent.h"
#include "ProviderOptions.h"

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

struct ProviderRoute;

// The HTTP(S) server of provider-api: the client's routes, the faults in
// force and, with --test-control, the endpoint that changes them.
class ProviderServer {
public:
    ProviderServer(ProviderOptions options, ProviderContent content);
    ~ProviderServer();

    // Creates the accounts file and binds the port (0: any free port).
    bool bind(QString& error);
    int port() const { return port_; }
    QString url() const;
    // Serves until stop().
    bool run();
    // Safe from any thread.
    void stop();

private:
    struct Answer {
        Answer(int status = 200, QByteArray body = QByteArray(),
               const char* contentType = "application/json")
            : status(status)
            , body(std::move(body))
            , contentType(contentType) {}

        int status;
        QByteArray body;
        const char* contentType;
        QString file; // served from this file in pieces instead of the body
        qint64 fileSize = 0;
    };

    void handle(const httplib::Request& request, httplib::Response& response);
    Answer answer(const ProviderRoute& route, const httplib::Request& request);
    Answer createAccount(const ProviderRoute& route);
    Answer countryConfig(const ProviderRoute& route);
    Answer ipToCountry(const httplib::Request& request);
    Answer labelSettings(const httplib::Request& request);
    Answer changeFaults(const ProviderRoute& route, const httplib::Request& request);
    QString baseUrl(const httplib::Request& request) const;
    // Sets a content provider that reads the file piece by piece; false when it
    // cannot be opened.
    static bool streamFile(httplib::Response& response, const Answer& answer, bool flipFirstByte);
    // Waits, unless the server is stopping first.
    void pause(int ms);
    static void log(const QString& method, const QString& route, const QString& outcome);

    ProviderOptions options_;
    ProviderContent content_;
    AccountIssuer accounts_;
    FaultPlan faults_;
    IpCountryTable locations_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};
