#include "ServiceLink.h"

#include "MainQueue.h"
#include "URLSession.h"
#include "ZRConfig.h"

const QString ServiceLink::AlreadyCalled = QStringLiteral("Already called");

void ServiceLink::checkIsInternetAvailable(ProbeCompletion completion) {
    platform::URLSession::sharedSession()->dataTask(
        platform::URLRequest(QUrl(ZRConfig::identityServiceHost())),
        [completion](QByteArray, platform::URLResponse, platform::Error error) {
            const QString errorText = error.isNull() ? QString() : QStringLiteral("No internet");
            platform::MainQueue::async([completion, errorText] {
                if (completion) {
                    completion(errorText);
                }
            });
        });
}

void ServiceLink::checkMyLocation(LocationCompletion completion) {
    platform::MainQueue::async([completion] {
        if (completion) {
            completion(QString(), QString(), QString(), QStringLiteral("Not available"));
        }
    });
}

void ServiceLink::checkForUpdate(UpdateCheckCompletion completion) {
    platform::MainQueue::async([completion] {
        if (completion) {
            completion(false);
        }
    });
}

void ServiceLink::downloadAndInstallUpdate() {}

bool ServiceLink::isUpdateDownloading() {
    return false;
}
