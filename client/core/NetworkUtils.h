#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The internet probe: a download of the API host built into the client (the
// build setting VPN_IDENTITY_SERVICE_HOST, separate from "Host URL"). Any HTTP
// answer, an error status included, counts as online; only a transport failure
// (no route, unknown host, refused connection, time-out, TLS failure) as offline.
class NetworkUtils {
public:
    // Called once, on the main queue: null when online, "No internet" otherwise.
    using ProbeCompletion = std::function<void(QString errorText)>;

    static const QString NoInternet; // "No internet"
    // The probe's private folder inside the temporary folder, where its download lands.
    static const QString ProbeFolderName; // "probe"

    // ZRConfig::identityServiceAPI() without its surrounding quotes.
    static QString RequestAddress();
    // A probe still in flight when the application object goes is cancelled
    // and freed; its completion is not called then.
    static void checkIsInternetAvailableWithCompletion(ProbeCompletion completion);
    // Blocks the calling thread for up to the 60 s request time-out; never call it
    // on the main thread of a window.
    static bool checkIsInternetAvailable();

private:
    NetworkUtils() = delete;
};
