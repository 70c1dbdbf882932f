/*
 * Builds the backend requests, hands them to the shared URL session and turns the answers into
 * reply structs. Each request has a static reader that checks the transport error first, then the
 * JSON, then the expected keys; it runs in the session's callback, and only the finished reply
 * moves to the main queue, where the caller's completion runs. registerVpnApi sits on top of
 * registerVpnForLabelID: it gathers the stored inputs and saves the resulting credentials before
 * it reports back. The requests share no mutable state in this class, so they may overlap.
 */
#include "ZRIdentityServer.h"

#include "AppConfig.h"
#include "AppStorageManager.h"
#include "BackendRequest.h"
#include "ErrorZRIdentity.h"
#include "Json.h"
#include "Log.h"
#include "MainQueue.h"
#include "URLSession.h"

#include <QJsonObject>

using platform::Error;
using platform::Json;
using platform::LogLevel;

const QString ZRIdentityServer::LogSubsystem = QStringLiteral("vaz.urozereder.udu.vav.identity");
const QString ZRIdentityServer::LogCategory = QStringLiteral("Server");

namespace {

void log(LogLevel level, const QString& message) {
    platform::Log::write(ZRIdentityServer::LogSubsystem, ZRIdentityServer::LogCategory, level,
                         message);
}

// Percent-encodes the URL for the log, so spaces and non-ASCII characters in a segment stay
// unambiguous.
QString urlText(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

// An absent key becomes the reply's error (a later one replaces it) and is
// logged with the request's failure line; the parse goes on either way.
bool requireKey(const QJsonObject& object, const QString& key, const QString& failed,
                Error* error) {
    if (Json::contains(object, key)) {
        return true;
    }
    *error = ErrorZRIdentity::errorForMissingKey(key);
    log(LogLevel::Error, failed.arg(error->debugDescription()));
    return false;
}

} // namespace

ZRIdentityServer* ZRIdentityServer::sharedManager() {
    // Built on first use, which C++ makes thread-safe, and never deleted, so no destruction order
    // at exit has to be considered.
    static ZRIdentityServer* const shared = new ZRIdentityServer();
    return shared;
}

// Label settings

void ZRIdentityServer::labelsettingsForLabelID(const QString& labelID, const QString& deviceId,
                                               const QString& key, qint64 mark,
                                               const QString& languageCode,
                                               const QString& appVersion,
                                               LabelSettingsCompletion completion) {
    Q_UNUSED(key)
    Q_UNUSED(mark)
    log(LogLevel::Default, QStringLiteral("Request labelsettings"));
    // The values are given by position, not by name: the language comes before the device here, so
    // swapping two of them would compile and still ask for something else.
    const QUrl url = BackendRequest::url(AppConfig::hostUrl(),
                                         QStringLiteral("/api1/Configuration/labelsettings"),
                                         {labelID, languageCode, deviceId, appVersion});
    log(LogLevel::Debug,
        QStringLiteral("Request labelsettings. endpointUrl = '%1'").arg(urlText(url)));
    // The callback captures the completion by value because this method has returned long before
    // the answer arrives.
    platform::URLSession::sharedSession()->dataTask(
        BackendRequest::request(url, platform::URLRequest::UseProtocolCachePolicy),
        [completion](const QByteArray& data, const platform::URLResponse&, const Error& error) {
            // Parsing stays off the main queue; the lambda below gets its own copy of the reply,
            // since the local one ends with this callback.
            const LabelSettingsReply reply = readLabelSettings(data, error);
            platform::MainQueue::async([completion, reply] {
                // Also written after a failure, when the body may be the empty document the reply
                // started with.
                log(LogLevel::Debug,
                    QStringLiteral("Request labelsettings. request finish. response body = %1")
                        .arg(Json::describe(reply.body)));
                // A caller may pass an empty std::function; calling one would throw
                // std::bad_function_call.
                if (completion) {
                    completion(reply.support, reply.linkAfterInstall, reply.linkAfterUninstall,
                               reply.error);
                }
            });
        });
}

ZRIdentityServer::LabelSettingsReply
ZRIdentityServer::readLabelSettings(const QByteArray& body, const Error& transportError) {
    LabelSettingsReply reply;
    const QString failed = QStringLiteral("Request labelsettings. failed = '%1'");
    // A transport error is passed on unchanged and ends the reading, so the body is not looked at
    // and the strings stay null.
    if (!transportError.isNull()) {
        reply.error = transportError;
        log(LogLevel::Error, failed.arg(transportError.debugDescription()));
        return reply;
    }
    log(LogLevel::Default, QStringLiteral("Request labelsettings. request success"));
    // The parser reports through the error pointer, so the error has to be checked before the
    // object is used.
    reply.body = BackendRequest::parseObject(body, QStringLiteral("labelsettings"), &reply.error);
    if (!reply.error.isNull()) {
        log(LogLevel::Error, failed.arg(reply.error.debugDescription()));
        return reply;
    }
    log(LogLevel::Debug,
        QStringLiteral("Request labelsettings. request success. response body deserialized"));
    const QJsonObject object = reply.body.object();
    // Reads one key into one field. A missing key leaves its field null but does not stop the
    // others, so values and an error can arrive together. With "support" and "linkafteruninstall"
    // both missing, linkAfterInstall is still filled, both gaps are logged, and the error returned
    // names "linkafteruninstall".
    const auto read = [&](const QString& key, QString* value) {
        if (requireKey(object, key, failed, &reply.error)) {
            *value = Json::string(object, key);
        }
    };
    read(QStringLiteral("support"), &reply.support);
    read(QStringLiteral("linkafterinstall"), &reply.linkAfterInstall);
    read(QStringLiteral("linkafteruninstall"), &reply.linkAfterUninstall);
    return reply;
}

// Account creation. Its URL carries the account key: neither the URL nor the
// reply body (which carries the password) is ever logged.

void ZRIdentityServer::registerVpnForLabelID(const QString& labelID, const QString& deviceID,
                                             const QString& key, quint64 deviceType,
                                             bool keyFromStore, RegisterVpnCompletion completion) {
    log(LogLevel::Default, QStringLiteral("Request registerVpn"));
    // Label, key and device go in as positional path values, the rest as named query items; the
    // flag is spelled out as the word "true" or "false".
    const QUrl url = BackendRequest::url(
        AppConfig::hostUrl(), QStringLiteral("/api1/vpnapi/create"), {labelID, key, deviceID},
        {{QStringLiteral("deviceType"), QString::number(deviceType)},
         {QStringLiteral("keyFromStore"),
          keyFromStore ? QStringLiteral("true") : QStringLiteral("false")},
         {QStringLiteral("engine"), QStringLiteral("1")}});
    // Bypasses the local cache, so the answer comes from the server and not from an earlier
    // creation with the same URL.
    platform::URLSession::sharedSession()->dataTask(
        BackendRequest::request(url, platform::URLRequest::ReloadIgnoringLocalCacheData),
        [completion](const QByteArray& data, const platform::URLResponse&, const Error& error) {
            const RegisterVpnReply reply = readRegisterVpn(data, error);
            // Unlike the other two requests, no body is logged on delivery; RegisterVpnReply has
            // no field for it, which keeps the password out of reach of such a line.
            platform::MainQueue::async([completion, reply] {
                if (completion) {
                    completion(reply.success, reply.message, reply.username, reply.password,
                               reply.error);
                }
            });
        });
}

// Parses the body here instead of through BackendRequest::parseObject, and gives an unusable one
// its own error, code -21. The four keys are then read independently: a missing one sets the error
// while the fields that were found keep their values.
ZRIdentityServer::RegisterVpnReply ZRIdentityServer::readRegisterVpn(const QByteArray& body,
                                                                     const Error& transportError) {
    RegisterVpnReply reply;
    const QString failed = QStringLiteral("Request registerVpn. failed = '%1'");
    if (!transportError.isNull()) {
        reply.error = transportError;
        log(LogLevel::Error, failed.arg(transportError.debugDescription()));
        return reply;
    }
    log(LogLevel::Default, QStringLiteral("Request registerVpn. request success"));
    const QJsonDocument document = Json::parse(body);
    // An empty body, broken JSON and a top-level array all end here, because only an object can
    // hold the keys below.
    if (!document.isObject()) {
        reply.error = Error::withDescription(ErrorZRIdentity::IdentityErrorDomain, -21,
                                             QStringLiteral("Response unknown"));
        log(LogLevel::Error, QStringLiteral("Request: registerVpn FAILED with error: '%1'.")
                                 .arg(reply.error.debugDescription()));
        return reply;
    }
    log(LogLevel::Debug,
        QStringLiteral("Request registerVpn. request success. response body deserialized"));
    const QJsonObject object = document.object();
    // Binds the shared arguments, so the checks below differ only in the key they name.
    const auto present = [&](const QString& key) {
        return requireKey(object, key, failed, &reply.error);
    };
    if (present(QStringLiteral("success"))) {
        // The flag is read as a number: 1 gives true, 0 gives false, and a value that yields no
        // integer counts as 0. It is separate from the error, so success can be true while a later
        // missing key still sets one.
        reply.success = Json::integer(object, QStringLiteral("success")).value_or(0) != 0;
    }
    if (present(QStringLiteral("message"))) {
        reply.message = Json::string(object, QStringLiteral("message"));
    }
    if (present(QStringLiteral("username"))) {
        reply.username = Json::string(object, QStringLiteral("username"));
    }
    if (present(QStringLiteral("password"))) {
        reply.password = Json::string(object, QStringLiteral("password"));
    }
    return reply;
}

// Collects the identifiers and the stored account key, then creates the account with device type 2
// and keyFromStore false. The caller's completion gets either null credentials with an error text,
// or the credentials with a null error text.
void ZRIdentityServer::registerVpnApi(RegisterVpnApiCompletion completion) {
    const QString deviceID = AppConfig::deviceUniqueID();
    const QString labelID = AppConfig::labelID();
    const QString storedKey = AppStorageManager::sharedManager()->accountKey();
    // The key is sent in upper case, "ab12" as "AB12"; without a stored key it stays null.
    const QString key = storedKey.isNull() ? QString() : storedKey.toUpper();
    registerVpnForLabelID(
        labelID, deviceID, key, 2, false,
        [completion](bool, const QString&, const QString& username, const QString& password,
                     const Error& error) {
            if (!error.isNull()) {
                platform::Log::plain(QStringLiteral("|IdentityService| registerVpnApi Error: %1")
                                         .arg(error.debugDescription()));
                if (completion) {
                    // Only the localized text goes to the caller; the debug description stays in
                    // the log.
                    completion(QString(), QString(), error.localizedDescription());
                }
                return;
            }
            platform::Log::plain(QStringLiteral("|IdentityService| registerVpnApi Success"));
            // Tests for null, not for empty: an empty string counts as received and is logged with
            // length 0. Only lengths are written, never the credentials themselves.
            if (!username.isNull() && !password.isNull()) {
                platform::Log::plain(QStringLiteral("|IdentityService| registerVpnApi response "
                                                    "credentials: Username length: %1 Password "
                                                    "length: %2")
                                         .arg(username.length())
                                         .arg(password.length()));
            } else {
                platform::Log::plain(
                    QStringLiteral("|IdentityService| registerVpnApi response credentials FAILED"));
            }
            // Stored before the completion runs, so a caller that reads the store from its
            // completion finds this call's result there.
            AppStorageManager::sharedManager()->storeVPNCredentials(username, password);
            if (completion) {
                completion(username, password, QString());
            }
        });
}

// Install event

void ZRIdentityServer::reportAnalyticsEventForLabelID(
    const QString& labelID, const QString& deviceID, const QString& machineID,
    const QString& languageCode, const QString& countryCode, const QString& appVersion, qint64 mark,
    bool isInstall, InstallEventCompletion completion) {
    Q_UNUSED(mark)
    log(LogLevel::Default, QStringLiteral("Request report install-event"));
    // The path takes no values; what is reported travels in the JSON body.
    const QUrl url = BackendRequest::url(AppConfig::hostUrl(),
                                         QStringLiteral("/Configuration/installstats"), {});
    QJsonObject parameters;
    parameters.insert(QStringLiteral("labelId"), labelID);
    // The device identifier goes out under the name "mac", and the language is sent twice, as
    // "isoLang" and "lang".
    parameters.insert(QStringLiteral("mac"), deviceID);
    parameters.insert(QStringLiteral("isoLang"), languageCode);
    parameters.insert(QStringLiteral("isInstall"), isInstall);
    parameters.insert(QStringLiteral("lang"), languageCode);
    parameters.insert(QStringLiteral("appVer"), appVersion);
    parameters.insert(QStringLiteral("machineId"), machineID);
    // A constant 0 is sent in place of the caller's mark.
    parameters.insert(QStringLiteral("mark"), 0);
    // A null country leaves the key out altogether, while an empty string would be sent as an
    // empty value.
    if (!countryCode.isNull()) {
        parameters.insert(QStringLiteral("country"), countryCode);
    }
    const QJsonDocument document(parameters);
    log(LogLevel::Debug,
        QStringLiteral("Request report install-event. endpointUrl = '%1'. parameters = '%2'")
            .arg(urlText(url), Json::describe(document)));

    platform::URLRequest request =
        BackendRequest::request(url, platform::URLRequest::UseProtocolCachePolicy);
    // The body needs both the POST method and the JSON content type; the request is complete
    // before it is handed to the session.
    request.setHttpMethod("POST");
    request.setValue("application/json", "Content-Type");
    request.setHttpBody(document.toJson(QJsonDocument::Compact));
    platform::URLSession::sharedSession()->dataTask(
        request,
        [completion](const QByteArray& data, const platform::URLResponse&, const Error& error) {
            const InstallEventReply reply = readInstallEvent(data, error);
            platform::MainQueue::async([completion, reply] {
                log(LogLevel::Debug,
                    QStringLiteral("Request install-event. request finish. response body = %1")
                        .arg(Json::describe(reply.body)));
                if (completion) {
                    completion(reply.sent, reply.error);
                }
            });
        });
}

// Follows the same order as the other readers: transport, JSON, key. On an early return sent keeps
// its default false, so a caller must look at the error to tell a failure from a server that
// answered false.
ZRIdentityServer::InstallEventReply
ZRIdentityServer::readInstallEvent(const QByteArray& body, const Error& transportError) {
    InstallEventReply reply;
    const QString failed = QStringLiteral("Request install-event. failed = '%1'");
    if (!transportError.isNull()) {
        reply.error = transportError;
        log(LogLevel::Error, failed.arg(transportError.debugDescription()));
        return reply;
    }
    log(LogLevel::Default, QStringLiteral("Request install-event. request success"));
    reply.body = BackendRequest::parseObject(body, QStringLiteral("install-event"), &reply.error);
    if (!reply.error.isNull()) {
        log(LogLevel::Error, failed.arg(reply.error.debugDescription()));
        return reply;
    }
    log(LogLevel::Debug,
        QStringLiteral("Request install-event. request success. response body deserialized"));
    const QJsonObject object = reply.body.object();
    if (!requireKey(object, QStringLiteral("sent"), failed, &reply.error)) {
        return reply;
    }
    // A present value that yields no boolean also counts as false, and this sets no error.
    reply.sent = Json::boolean(object, QStringLiteral("sent")).value_or(false);
    return reply;
}
