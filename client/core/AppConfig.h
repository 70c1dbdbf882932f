#pragma once

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

// The client's configuration: the bundle's "CommonConfig" deep-merged with
// "ReleaseConfig" (the latter winning), the bundle's information dictionary and
// a few fixed values. Nothing is cached; every call reads the files again.
class AppConfig {
public:
    // Empty when "CommonConfig" cannot be read, whatever "ReleaseConfig" holds.
    static QVariantMap configs();

    // The text stored under the key, null when absent or not a text.
    static QString hostUrl();
    static QString supportUrl();
    static QString uninstallUrl();
    static QString privacyPolicyUrl();
    static QString eulaUrl();
    static QString updateUrlLatestVersion();
    static QString updateUrlDirect();
    static QString sendLogsEmail();
    // "Localizations"; empty when absent or not an array.
    static QVariantList appLocalizations();

    static QString appVersion();
    static qint64 appVersionNumber();
    static QString copyright();
    static QString labelID();
    // $XDG_DATA_HOME/<bundle identifier> as a file URL (not created); invalid
    // when there is no data folder or no bundle identifier.
    static QUrl appDataURL();
    // The stored device identifier, else the hardware one, which is then stored.
    static QString deviceUniqueID();

private:
    static QString configText(const QString& key);
    static QString infoText(const QString& key);
};
