#pragma once

#include <QString>

#include <functional>

// The screens' way to the client core's internet probe, real-location lookup
// and update manager. Every completion runs on the main queue, except the
// lookup's "Already called", which comes back inside the call.
class ServiceLink {
public:
    // Null when online, an error text otherwise.
    using ProbeCompletion = std::function<void(QString errorText)>;
    using LocationCompletion = std::function<void(QString ip, QString countryCode,
                                                  QString countryName, QString errorText)>;
    using UpdateCheckCompletion = std::function<void(bool updateAvailable)>;

    static const QString AlreadyCalled; // "Already called"

    static void checkIsInternetAvailable(ProbeCompletion completion);
    static void checkMyLocation(LocationCompletion completion);
    static void checkForUpdate(UpdateCheckCompletion completion);
    static void downloadAndInstallUpdate();
    static bool isUpdateDownloading();

private:
    ServiceLink() = delete;
};
