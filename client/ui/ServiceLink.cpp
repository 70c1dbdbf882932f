/*
 * Forwards each call to the client core without keeping state or changing results. Completions are
 * moved on, so it is up to the receiving class when they run. Whether a download is running is
 * asked of the update manager's shared instance every time.
 */
#include "ServiceLink.h"

#include "AppUpdateManager.h"
#include "BackofficeApiDesktop.h"
#include "NetworkUtils.h"

const QString ServiceLink::AlreadyCalled = QStringLiteral("Already called");

void ServiceLink::checkIsInternetAvailable(ProbeCompletion completion) {
    NetworkUtils::checkIsInternetAvailableWithCompletion(std::move(completion));
}

void ServiceLink::checkMyLocation(LocationCompletion completion) {
    BackofficeApiDesktop::checkMyLocation(std::move(completion));
}

void ServiceLink::checkForUpdate(UpdateCheckCompletion completion) {
    AppUpdateManager::checkForUpdateWithCompletion(std::move(completion));
}

void ServiceLink::downloadAndInstallUpdate() {
    AppUpdateManager::downloadAndInstallPKG();
}

bool ServiceLink::isUpdateDownloading() {
    return AppUpdateManager::sharedManager()->isDownloading();
}
