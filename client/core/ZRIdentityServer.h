#pragma once

#include "Error.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <functional>

// The backend client: label settings, VPN account creation and the install event.
// Every completion runs exactly once, on the main queue, never inside the call.
class ZRIdentityServer {
public:
    using LabelSettingsCompletion =
        std::function<void(QString support, QString linkAfterInstall, QString linkAfterUninstall,
                           platform::Error error)>;
    using RegisterVpnCompletion = std::function<void(
        bool success, QString message, QString username, QString password, platform::Error error)>;
    using RegisterVpnApiCompletion =
        std::function<void(QString username, QString password, QString errorText)>;
    using InstallEventCompletion = std::function<void(bool sent, platform::Error error)>;

    // What a reply yields, read on the loader queue.
    struct LabelSettingsReply {
        QString support;
        QString linkAfterInstall;
        QString linkAfterUninstall;
        QJsonDocument body;
        platform::Error error;
    };
    struct RegisterVpnReply {
        bool success = false;
        QString message;
        QString username;
        QString password;
        platform::Error error;
    };
    struct InstallEventReply {
        bool sent = false;
        QJsonDocument body;
        platform::Error error;
    };

    static ZRIdentityServer* sharedManager();

    // The key and the mark are accepted and not sent.
    void labelsettingsForLabelID(const QString& labelID, const QString& deviceId,
                                 const QString& key, qint64 mark, const QString& languageCode,
                                 const QString& appVersion, LabelSettingsCompletion completion);
    void registerVpnForLabelID(const QString& labelID, const QString& deviceID, const QString& key,
                               quint64 deviceType, bool keyFromStore,
                               RegisterVpnCompletion completion);
    // Creates the account for this device and stores the credentials it gets.
    void registerVpnApi(RegisterVpnApiCompletion completion);
    // The country code may be null; the mark is not sent.
    void reportAnalyticsEventForLabelID(const QString& labelID, const QString& deviceID,
                                        const QString& machineID, const QString& languageCode,
                                        const QString& countryCode, const QString& appVersion,
                                        qint64 mark, bool isInstall,
                                        InstallEventCompletion completion);

    // Reading of the replies (body and transport error of the session); they write
    // the request's log lines.
    static LabelSettingsReply readLabelSettings(const QByteArray& body,
                                                const platform::Error& transportError);
    static RegisterVpnReply readRegisterVpn(const QByteArray& body,
                                            const platform::Error& transportError);
    static InstallEventReply readInstallEvent(const QByteArray& body,
                                              const platform::Error& transportError);

    static const QString LogSubsystem; // "vaz.urozereder.udu.vav.identity"
    static const QString LogCategory;  // "Server"

private:
    ZRIdentityServer() = default;
};
