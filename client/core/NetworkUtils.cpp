#include "NetworkUtils.h"

#include "Log.h"
#include "MainQueue.h"
#include "URLSession.h"
#include "ZRConfig.h"

#include <QSemaphore>

#include <memory>

using platform::Error;
using platform::URLRequest;
using platform::URLResponse;
using platform::URLSession;

const QString NetworkUtils::NoInternet = QStringLiteral("No internet");

QString NetworkUtils::RequestAddress() {
    static const QString address = [] {
        const QString quoted = ZRConfig::identityServiceAPI();
        return quoted.size() >= 2 ? quoted.mid(1, quoted.size() - 2) : QString();
    }();
    return address;
}

void NetworkUtils::checkIsInternetAvailableWithCompletion(ProbeCompletion completion) {
    // A loader of its own for this one probe, released once its task has ended.
    URLSession* session = new URLSession();
    session->downloadTask(
        URLRequest(QUrl(RequestAddress())),
        [session, completion](const QString&, const URLResponse&, const Error& error) {
            const QString errorText = error.isNull() ? QString() : NoInternet;
            platform::MainQueue::async([completion, errorText] {
                if (completion) {
                    completion(errorText);
                }
            });
            // A session must not be released from its own completion.
            platform::MainQueue::async([session] { delete session; });
        });
}

bool NetworkUtils::checkIsInternetAvailable() {
    URLSession session;
    QSemaphore done;
    auto online = std::make_shared<bool>(false);
    session.dataTask(URLRequest(QUrl(RequestAddress())),
                     [&done, online](const QByteArray&, const URLResponse&, const Error& error) {
                         *online = error.isNull();
                         done.release();
                     });
    done.acquire();
    platform::Log::plain(*online ? QStringLiteral("|NetworkUtils| Device Network Status: ONLINE")
                                 : QStringLiteral("|NetworkUtils| Device Network Status: OFFLINE"));
    return *online;
}
