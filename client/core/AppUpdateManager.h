#pragma once

#include "Error.h"
#include "URLResponse.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>

// Keeps the client up to date: reads the latest version number, compares it with
// the running version and, when asked, downloads the Debian package of the new
// version into the user's Downloads folder, checks its detached signature against
// the public key in the bundle on a private copy (which spares the install of a
// package that would be refused), and hands that copy and its signature to the
// bundle's root update helper `calvenor-update` through `sudo -n`. The helper
// checks its own copy again and installs it with dpkg; it runs to its end, with
// no time-out, because an install ended half-way leaves a half-configured
// package. The download streams to disk; the check and the helper run on a
// worker thread, never the main one.
//
// Outcomes: the check's completion (main queue); "NT_HIDE_UPDATE" and then the
// application terminator (main queue) after a successful installation;
// "NOTIFICATION_APP_READY" (from a background thread) after any failure.
class AppUpdateManager {
public:
    using CheckCompletion = std::function<void(bool updateAvailable)>;

    static const QString NotificationAppReady;   // "NOTIFICATION_APP_READY"
    static const QString NotificationHideUpdate; // "NT_HIDE_UPDATE"
    static const QString PackageFileName;        // "VPN by Calvenor.deb"
    static const QString SignatureSuffix;        // ".sig"
    static const QString PublicKeyResource;      // "UpdateSigningKey" of type "pem"
    static const QString UpdateHelperName;       // "calvenor-update", in the bundle's resources

    static AppUpdateManager* sharedManager();

    // GETs "UpdateUrlLatestVersion"; the completion (optional) runs once, on the
    // main queue, with true when the latest version is greater than the running one.
    static void checkForUpdateWithCompletion(CheckCompletion completion);
    // The greater of two version texts, compared number by number; the first on a tie.
    static QString compareVersions(const QString& version1, const QString& version2);
    // Sets isDownloading and starts the download of "Update Url Direct" and of its
    // signature "<Update Url Direct>.sig"; what follows is reported as above.
    static void downloadAndInstallPKG();
    // Checks the package at the path against the signature beside it ("<path>.sig")
    // and hands the checked copy and the signature to the update helper. Blocks
    // until the helper has ended; called on the main thread it hands the work to a
    // worker and returns.
    static void installPKGAtPath(const QString& path);
    // Posts "NOTIFICATION_APP_READY" on the calling thread.
    static void notificationAppReady();

    // True from downloadAndInstallPKG until the update has failed or succeeded.
    // Safe to read and write from any thread.
    bool isDownloading() const { return m_isDownloading.load(); }
    void setIsDownloading(bool downloading) { m_isDownloading.store(downloading); }

    // The last step of a successful installation, on the main queue: leave the
    // screen and ask the application to terminate through its own termination
    // handling. Without one, QCoreApplication::quit().
    static void setApplicationTerminator(std::function<void()> terminator);

    // Decisions, as plain functions.
    // The latest version text of an answer: accepted only from status 200 with a
    // body of digits and dots, blanks around; null otherwise (an error page, a
    // captive portal) with *reason saying why.
    static QString latestVersionFromAnswer(int status, const QByteArray& body,
                                           QString* reason = nullptr);
    // Update URLs must be https; plain http only to a loopback host (the local demo).
    static bool isAllowedUpdateUrl(const QUrl& url);
    // "<short version>.<build>" of the bundle.
    static QString runningVersion();
    // $XDG_CACHE_HOME/<bundle id>/update, mode 0700, created when missing.
    static QString privateFolder(QString* error = nullptr);
    // The user's Downloads folder, created when missing; null when there is none.
    static QString downloadsFolder();
    // The update helper of the running bundle.
    static QString updateHelperPath();
    // sudo's arguments: "-n", the helper, the checked copy, its signature.
    static QStringList helperArguments(const QString& helper, const QString& checkedCopy,
                                       const QString& signature);

private:
    AppUpdateManager() = default;

    static void finishDownload(const QString& location, const platform::URLResponse& response,
                               const platform::Error& error, const QUrl& packageUrl);
    static void fetchSignature(const QUrl& packageUrl, const QString& destination);
    static void startInstallWorker(const QString& path);
    static void fail(const QString& logLine);

    std::atomic<bool> m_isDownloading{false};
};
