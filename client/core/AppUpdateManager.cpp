/*
 * Carries an update from the version question to the installed package as a chain of static steps.
 * Each step of the download either starts the next or ends in one shared failure path: package,
 * signature, then an install worker that checks both files and runs the helper through sudo. The
 * steps hand on only a path or URL; the package and its signature wait side by side in the
 * Downloads folder. Shared state is the downloading flag, which is atomic, and the termination
 * function, which a mutex guards. The version check stands apart and touches neither.
 */
#include "AppUpdateManager.h"

#include "AppConfig.h"
#include "Bundle.h"
#include "BundleZRExtended.h"
#include "Log.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "PackageSignature.h"
#include "ProcessRunner.h"
#include "TemporaryDirectory.h"
#include "TextValue.h"
#include "URLSession.h"
#include "ZRConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

using platform::Error;
using platform::Log;
using platform::URLRequest;
using platform::URLResponse;
using platform::URLSession;

const QString AppUpdateManager::NotificationAppReady = QStringLiteral("NOTIFICATION_APP_READY");
const QString AppUpdateManager::NotificationHideUpdate = QStringLiteral("NT_HIDE_UPDATE");
const QString AppUpdateManager::PackageFileName = QStringLiteral("VPN by Calvenor.deb");
const QString AppUpdateManager::SignatureSuffix = QStringLiteral(".sig");
const QString AppUpdateManager::PublicKeyResource = QStringLiteral("UpdateSigningKey");
const QString AppUpdateManager::UpdateHelperName = QStringLiteral("calvenor-update");

namespace {

// An absolute path, so the PATH of the user's session has no say in which sudo runs.
const QString SudoPath = QStringLiteral("/usr/bin/sudo");
// A detached Ed25519 signature is 64 bytes; anything much larger is not one.
const qint64 MaxSignatureBytes = 4096;
const qint64 MaxKeyBytes = 64 * 1024;
// A longer body is turned down before it is converted to text or matched, so a whole web page
// served in place of the version costs nothing more.
const qint64 MaxVersionBytes = 64;
const qint64 MaxLoggedInstallerOutput = 64 * 1024;

void log(const QString& line) {
    Log::plain(line);
}

// Guards the function that terminator() returns by reference. Hold it for every read or assignment
// of that function, since the setter and the main queue may run on different threads.
QMutex& terminatorMutex() {
    static QMutex mutex;
    return mutex;
}

std::function<void()>& terminator() {
    static std::function<void()> function;
    return function;
}

// At most `limit` bytes of the file; null when it cannot be read or is larger.
QByteArray readSmallFile(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    // Asks for one byte more than allowed, so an oversized file shows itself without being read
    // whole. With a limit of 4096, a file of 4096 bytes is returned, while a larger one yields
    // 4097 bytes and is refused.
    const QByteArray bytes = file.read(limit + 1);
    return bytes.size() > limit ? QByteArray() : bytes;
}

// Why an answer to an update request cannot be used; null when it can. An error
// page is no package or signature: it must not replace the last good download.
QString answerProblem(const URLResponse& response, const Error& error) {
    if (!error.isNull()) {
        return error.localizedDescription();
    }
    if (response.statusCode() != 200) {
        return QStringLiteral("HTTP status %1").arg(response.statusCode());
    }
    // The address of the answer is tested as well as the one requested, because a redirect may
    // have led from https to plain http.
    if (!AppUpdateManager::isAllowedUpdateUrl(response.url())) {
        return QStringLiteral("redirected to a URL that is not https");
    }
    return QString();
}

// Gathers what the signature check needs and returns the path of the copy to install, or null with
// the reason filled in. The caller must install from that copy and not from the given path: the
// file in Downloads could still change after the check. The caller also has to delete the copy.
QString checkedCopy(const QString& path, QString* reason) {
    const QByteArray signature =
        readSmallFile(path + AppUpdateManager::SignatureSuffix, MaxSignatureBytes);
    // An empty signature file is treated like an absent or oversized one, so the check is never
    // started without signature bytes. The key below is handled the same way.
    if (signature.isEmpty()) {
        *reason = QStringLiteral("no signature beside it");
        return QString();
    }
    const QString keyPath = platform::Bundle::mainBundle().pathForResource(
        AppUpdateManager::PublicKeyResource, QStringLiteral("pem"));
    const QByteArray key = keyPath.isNull() ? QByteArray() : readSmallFile(keyPath, MaxKeyBytes);
    if (key.isEmpty()) {
        *reason = QStringLiteral("no public key in the bundle");
        return QString();
    }
    const QString folder = AppUpdateManager::privateFolder(reason);
    if (folder.isNull()) {
        return QString();
    }
    return platform::PackageSignature::makeCheckedCopy(path, signature, key, folder, reason);
}

} // namespace

AppUpdateManager* AppUpdateManager::sharedManager() {
    // Created on first use and never destroyed, so a worker or loader thread that is still running
    // while the process exits can go on using the flag.
    static AppUpdateManager* const shared = new AppUpdateManager();
    return shared;
}

void AppUpdateManager::setApplicationTerminator(std::function<void()> function) {
    QMutexLocker lock(&terminatorMutex());
    terminator() = std::move(function);
}

// Update check

void AppUpdateManager::checkForUpdateWithCompletion(CheckCompletion completion) {
    log(QStringLiteral("|AppUpdateManager| checkForUpdate"));
    // Every way out goes through this wrapper, which moves the result to the main queue and
    // tolerates an empty completion. Callers get false both for "no newer version" and for a
    // failed check; only the log tells them apart.
    const auto answer = [completion](bool available) {
        platform::MainQueue::async([completion, available] {
            if (completion) {
                completion(available);
            }
        });
    };
    const QUrl url(AppConfig::updateUrlLatestVersion());
    if (!isAllowedUpdateUrl(url)) {
        log(QStringLiteral("|AppUpdateManager| Update check refused: the latest-version URL is "
                           "not https (plain http only on loopback)"));
        answer(false);
        return;
    }
    // Bypasses the local cache, since a stored answer could keep reporting an old version after a
    // new one is out.
    URLRequest request(url, URLRequest::ReloadIgnoringLocalCacheData);
    request.setHttpMethod("GET");
    URLSession::sharedSession()->dataTask(
        request, [answer](const QByteArray& data, const URLResponse& response, const Error& error) {
            if (!error.isNull()) {
                log(QStringLiteral("Error: ") + error.localizedDescription());
                answer(false);
                return;
            }
            if (!isAllowedUpdateUrl(response.url())) {
                log(QStringLiteral("|AppUpdateManager| Latest version answer ignored: it came "
                                   "from a URL that is not https"));
                answer(false);
                return;
            }
            if (data.isEmpty()) {
                answer(false);
                return;
            }
            QString reason;
            const QString latest = latestVersionFromAnswer(response.statusCode(), data, &reason);
            if (latest.isNull()) {
                log(QStringLiteral("|AppUpdateManager| Latest version answer ignored: ") + reason);
                answer(false);
                return;
            }
            log(QStringLiteral("|AppUpdateManager| Latest Version :\n") + latest);
            const QString running = runningVersion();
            // On a tie compareVersions returns its first argument, so the running version must
            // come first: equal versions then give false. Running 2.4.1 against latest 2.5.0
            // returns "2.5.0", which differs from the running text, so the answer is true.
            answer(compareVersions(running, latest) != running);
        });
}

QString AppUpdateManager::compareVersions(const QString& version1, const QString& version2) {
    const QStringList parts1 = version1.split(QLatin1Char('.'));
    const QStringList parts2 = version2.split(QLatin1Char('.'));
    const int count = qMax(parts1.size(), parts2.size());
    // Numbers are compared from the left and the first difference decides: for "1.9" and "1.10"
    // the second pair is 9 and 10, so "1.10" wins, where a text comparison would choose "1.9".
    // Past the end of the shorter list value(i) gives an empty text instead of an out-of-range
    // access.
    for (int i = 0; i < count; ++i) {
        const qint64 number1 = platform::TextValue::integerValue(parts1.value(i));
        const qint64 number2 = platform::TextValue::integerValue(parts2.value(i));
        if (number1 != number2) {
            return number1 > number2 ? version1 : version2;
        }
    }
    return version1;
}

QString AppUpdateManager::latestVersionFromAnswer(int status, const QByteArray& body,
                                                  QString* reason) {
    // Anchored at both ends, so the number must be the entire body. "4.1.27" followed by a newline
    // passes; "v4.1", "4..1" and "4.1 beta" do not.
    static const QRegularExpression versionNumber(
        QStringLiteral("\\A[ \\t\\r\\n]*[0-9]+(\\.[0-9]+)*[ \\t\\r\\n]*\\z"));
    QString why;
    QString text;
    if (status != 200) {
        // The reason carries only the status or the size, never the body, which keeps foreign page
        // content out of the log. On success the reason is overwritten with a null text.
        why = QStringLiteral("HTTP status %1").arg(status);
    } else if (body.size() > MaxVersionBytes) {
        why = QStringLiteral("not a version number (%1 bytes)").arg(body.size());
    } else {
        text = QString::fromUtf8(body);
        if (!versionNumber.match(text).hasMatch()) {
            why = QStringLiteral("not a version number (%1 bytes)").arg(body.size());
            text = QString();
        }
    }
    if (reason) {
        *reason = why;
    }
    return text;
}

bool AppUpdateManager::isAllowedUpdateUrl(const QUrl& url) {
    // A relative or host-less address, such as one from an empty setting, is turned away here
    // before its scheme is looked at.
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme != QLatin1String("http")) {
        return false;
    }
    const QString host = url.host().toLower();
    // "localhost" is compared as text because QHostAddress parses literal addresses and resolves
    // no names. Any other host name gives a null address, which is not loopback, so plain http to
    // it is refused.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QString AppUpdateManager::runningVersion() {
    return BundleZRExtended::appVersionString();
}

// Download

void AppUpdateManager::downloadAndInstallPKG() {
    // Set before the first check, so that each early exit through fail() clears it again.
    sharedManager()->setIsDownloading(true);
    const QString urlText = AppConfig::updateUrlDirect();
    const QUrl url(urlText);
    if (!isAllowedUpdateUrl(url)) {
        fail(QStringLiteral("|AppUpdateManager| Download error: the package URL is not https "
                            "(plain http only on loopback)"));
        return;
    }
    QString folderError;
    const QString folder = privateFolder(&folderError);
    if (folder.isNull()) {
        fail(QStringLiteral("|AppUpdateManager| Download error: ") + folderError);
        return;
    }
    URLSession::sharedSession()->downloadTask(
        URLRequest(url),
        [urlText](const QString& location, const URLResponse& response, const Error& error) {
            // The signature address is built from the configured text, not from where a redirect
            // ended: a package at ".../client.deb" has its signature looked up at
            // ".../client.deb.sig".
            finishDownload(location, response, error, QUrl(urlText + SignatureSuffix));
        },
        {}, folder);
}

void AppUpdateManager::finishDownload(const QString& location, const URLResponse& response,
                                      const Error& error, const QUrl& signatureUrl) {
    // Judged before anything in Downloads is touched, so a failed download leaves the earlier
    // package and signature in place.
    const QString problem = answerProblem(response, error);
    if (!problem.isNull()) {
        fail(QStringLiteral("|AppUpdateManager| Download error: ") + problem);
        return;
    }
    const QString folder = downloadsFolder();
    if (folder.isNull()) {
        fail(
            QStringLiteral("|AppUpdateManager| Failed to move file: there is no Downloads folder"));
        return;
    }
    const QString destination = folder + QLatin1Char('/') + PackageFileName;
    // A signature left from an earlier download belongs to another package.
    for (const QString& old : {destination, destination + SignatureSuffix}) {
        // Both old files must be gone before the move: QFile::rename does not overwrite, so a
        // package left here would make it fail.
        QFile file(old);
        if (file.exists() && !file.remove()) {
            fail(QStringLiteral("|AppUpdateManager| Failed to delete existing file: ") +
                 file.errorString());
            return;
        }
    }
    QFile downloaded(location);
    // The cache and Downloads folders may lie on different file systems; QFile::rename then falls
    // back to copying the file and removing the source.
    if (!downloaded.rename(destination)) {
        fail(QStringLiteral("|AppUpdateManager| Failed to move file: ") + downloaded.errorString());
        return;
    }
    log(QStringLiteral("|AppUpdateManager| File successfully moved to: ") + destination);
    fetchSignature(signatureUrl, destination);
}

void AppUpdateManager::fetchSignature(const QUrl& signatureUrl, const QString& destination) {
    const QString downloadError = QStringLiteral("|AppUpdateManager| Download error: signature: ");
    if (!isAllowedUpdateUrl(signatureUrl)) {
        fail(downloadError + QStringLiteral("the URL is not https"));
        return;
    }
    URLSession::sharedSession()->dataTask(
        URLRequest(signatureUrl, URLRequest::ReloadIgnoringLocalCacheData),
        [destination, downloadError](const QByteArray& data, const URLResponse& response,
                                     const Error& error) {
            const QString problem = answerProblem(response, error);
            if (!problem.isNull()) {
                fail(downloadError + problem);
                return;
            }
            // The same limit that checkedCopy applies when it reads the file back, so a signature
            // stored here is not refused later for its size.
            if (data.size() > MaxSignatureBytes) {
                fail(downloadError + QStringLiteral("%1 bytes").arg(data.size()));
                return;
            }
            QString writeError;
            if (!platform::TemporaryDirectory::writeAtomically(destination + SignatureSuffix, data,
                                                               0600, &writeError)) {
                fail(downloadError + writeError);
                return;
            }
            // Started only now that both files are on disk, because the install step reads the
            // signature from beside the package.
            startInstallWorker(destination);
        });
}

// Installation

void AppUpdateManager::startInstallWorker(const QString& path) {
    // Its own thread: the installer may run for minutes, and neither the main
    // thread nor the URL loader may wait for it. Started from a thread with an
    // event loop (main or loader), which deletes it afterwards.
    QThread* worker = QThread::create([path] { installPKGAtPath(path); });
    worker->setObjectName(QStringLiteral("AppUpdateManager installer"));
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Runs the check and the helper on the calling thread. Once checkedCopy has succeeded, each way
// out must delete the private copy, as the missing-helper branch and the line after the helper's
// run do.
void AppUpdateManager::installPKGAtPath(const QString& path) {
    if (platform::MainQueue::isMainThread()) {
        startInstallWorker(path);
        return;
    }
    log(QStringLiteral("|AppUpdateManager| installPKGAtPath"));
    QString reason;
    const QString checked = checkedCopy(path, &reason);
    if (checked.isNull()) {
        fail(QStringLiteral("|AppUpdateManager| Package refused, not installed: %1 (%2)")
                 .arg(path, reason));
        return;
    }

    const QString helper = updateHelperPath();
    if (!QFileInfo(helper).isExecutable()) {
        QFile::remove(checked);
        fail(QStringLiteral("|AppUpdateManager| Error launching installer: the bundle has no "
                            "update helper"));
        return;
    }
    platform::ProcessOptions options;
    // The helper's dpkg must run to its end: a time-out here would only leave
    // the client believing it failed.
    options.finishTimeoutMs = -1;
    options.mergeChannels = true;
    options.maxOutputBytes = MaxLoggedInstallerOutput;
    options.newSession = true;
    const platform::ProcessResult result = platform::ProcessRunner::run(
        SudoPath, helperArguments(helper, checked, path + SignatureSuffix), options);
    QFile::remove(checked);

    const QString output = QString::fromUtf8(result.standardOutput).trimmed();
    if (!output.isEmpty()) {
        log(QStringLiteral("|AppUpdateManager| Installer output:\n") + output);
    }
    // Handled apart from a failed exit because no program ran: there is no status to report, only
    // the runner's error text.
    if (result.outcome == platform::ProcessResult::Outcome::FailedToStart) {
        fail(QStringLiteral("|AppUpdateManager| Error launching installer: ") + result.error);
        return;
    }
    // Termination reasons: 1 the program exited, 2 a signal ended it.
    const bool exited = result.finished();
    // A helper that did not exit by itself has no exit code, so -1 stands in for it in the log
    // lines.
    const int status = exited ? result.exitCode : -1;
    log(QStringLiteral("|AppUpdateManager| Installation termination status = %1 and reason = %2.")
            .arg(status)
            .arg(exited ? 1 : 2));
    if (!result.succeeded()) {
        fail(QStringLiteral("|AppUpdateManager| Installation failed with status: %1").arg(status));
        return;
    }
    log(QStringLiteral("Installation completed successfully."));
    // Cleared before the notification is queued, so its observers already find the flag false.
    sharedManager()->setIsDownloading(false);
    platform::MainQueue::async([] {
        // Posted before termination, so observers can still react while the application is
        // running.
        platform::NotificationCenter::defaultCenter()->post(NotificationHideUpdate);
        std::function<void()> terminate;
        {
            QMutexLocker lock(&terminatorMutex());
            // The function is copied under the lock and called after its release. QMutex is not
            // recursive, so a terminator that called setApplicationTerminator would otherwise
            // block forever.
            terminate = terminator();
        }
        if (terminate) {
            terminate();
        } else {
            QCoreApplication::quit();
        }
    });
}

QString AppUpdateManager::updateHelperPath() {
    return platform::Bundle::mainBundle().resourcePath() + QLatin1Char('/') + UpdateHelperName;
}

QStringList AppUpdateManager::helperArguments(const QString& helper, const QString& checkedCopy,
                                              const QString& signature) {
    // With -n sudo never prompts: if a password would be needed it exits with an error, which ends
    // up as a failed installation instead of a worker waiting for input nobody can give.
    return {QStringLiteral("-n"), helper, checkedCopy, signature};
}

void AppUpdateManager::notificationAppReady() {
    platform::NotificationCenter::defaultCenter()->post(NotificationAppReady);
}

// The common end of every failed update. The flag is cleared before the notification, so an
// observer that reads it can offer a new attempt. Observers run on whichever thread failed; for
// the early checks in downloadAndInstallPKG that is its caller's thread.
void AppUpdateManager::fail(const QString& logLine) {
    log(logLine);
    sharedManager()->setIsDownloading(false);
    notificationAppReady();
}

// Folders

QString AppUpdateManager::privateFolder(QString* error) {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) {
        if (error) {
            *error = QStringLiteral("there is no cache folder");
        }
        return QString();
    }
    QDir().mkpath(cache);
    const QString base = cache + QLatin1Char('/') + ZRConfig::appBundleID();
    const QString folder = base + QStringLiteral("/update");
    // Parent first, then child: both levels are made private, since a base folder open to others
    // would let them rename or replace the update folder inside it.
    if (!platform::TemporaryDirectory::ensurePrivateDirectory(base, error) ||
        !platform::TemporaryDirectory::ensurePrivateDirectory(folder, error)) {
        return QString();
    }
    return folder;
}

QString AppUpdateManager::downloadsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return QString();
    }
    return folder;
}
