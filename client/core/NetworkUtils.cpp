#include "NetworkUtils.h"

#include "Log.h"
#include "MainQueue.h"
#include "TemporaryDirectory.h"
#include "URLSession.h"
#include "ZRConfig.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>

#include <map>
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

namespace {

// The loaders of the probes in flight, by probe number (main thread only).
std::map<quint64, std::unique_ptr<URLSession>>& probesInFlight() {
    static std::map<quint64, std::unique_ptr<URLSession>> probes;
    return probes;
}

// Runs when the application object goes: a probe still in flight is cancelled
// and its loader ended and freed, so no load runs on while the process ends.
void endProbesInFlight() {
    std::map<quint64, std::unique_ptr<URLSession>> probes;
    probes.swap(probesInFlight());
    probes.clear();
}

} // namespace

const QString NetworkUtils::ProbeFolderName = QStringLiteral("probe");

void NetworkUtils::checkIsInternetAvailableWithCompletion(ProbeCompletion completion) {
    // Once for each application object: its end runs the routine once.
    static QPointer<QCoreApplication> watchedApplication;
    if (watchedApplication != QCoreApplication::instance()) {
        watchedApplication = QCoreApplication::instance();
        qAddPostRoutine(endProbesInFlight);
    }
    static quint64 lastProbe = 0;
    const quint64 probe = ++lastProbe;
    // A loader of its own for this one probe, released once its task has ended.
    URLSession* session =
        probesInFlight().emplace(probe, std::make_unique<URLSession>()).first->second.get();
    const auto finish = [probe, completion](const Error& error) {
        const QString errorText = error.isNull() ? QString() : NoInternet;
        platform::MainQueue::async([probe, completion, errorText] {
            // Here, after its completion has returned, the loader may go.
            probesInFlight().erase(probe);
            if (completion) {
                completion(errorText);
            }
        });
    };
    const URLRequest request{QUrl(RequestAddress())};
    // The body goes into a folder of the probe's own, never among the engine's
    // files. Without one the body is read and dropped: a folder we cannot make
    // says nothing about the network.
    const QString folder = platform::TemporaryDirectory::subfolder(ProbeFolderName);
    if (folder.isNull()) {
        session->dataTask(request, [finish](const QByteArray&, const URLResponse&,
                                            const Error& error) { finish(error); });
        return;
    }
    session->downloadTask(
        request,
        [finish](const QString&, const URLResponse&, const Error& error) { finish(error); }, {},
        folder);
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
