#include "AppConfig.h"

#include "AppStorageManager.h"
#include "Bundle.h"
#include "DictionaryMerge.h"
#include "Log.h"
#include "PropertyList.h"
#include "StringAddition.h"
#include "TextValue.h"

#include <QStandardPaths>

using platform::Bundle;
using platform::PropertyList;

QVariantMap AppConfig::configs() {
    const Bundle bundle = Bundle::mainBundle();
    const QVariant common = PropertyList::readFile(
        bundle.pathForResource(QStringLiteral("CommonConfig"), QStringLiteral("plist")));
    if (!common.isValid()) {
        return QVariantMap();
    }
    // An unreadable "ReleaseConfig" is no error: its invalid value turns into an empty map, which
    // overrides nothing.
    const QVariant release = PropertyList::readFile(
        bundle.pathForResource(QStringLiteral("ReleaseConfig"), QStringLiteral("plist")));
    return DictionaryMerge::dictionaryByExtending(common.toMap(), release.toMap());
}

// The type is checked because QVariant::toString() would also turn a number or a boolean into
// text.
QString AppConfig::configText(const QString& key) {
    const QVariant value = configs().value(key);
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

QString AppConfig::infoText(const QString& key) {
    const QVariant value = Bundle::mainBundle().infoDictionary().value(key);
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

QString AppConfig::hostUrl() {
    return configText(QStringLiteral("Host URL"));
}

QString AppConfig::supportUrl() {
    return configText(QStringLiteral("Support Url"));
}

QString AppConfig::uninstallUrl() {
    return configText(QStringLiteral("Uninstall Url"));
}

QString AppConfig::privacyPolicyUrl() {
    return configText(QStringLiteral("Privacy Policy Url"));
}

QString AppConfig::eulaUrl() {
    return configText(QStringLiteral("EULA Url"));
}

QString AppConfig::updateUrlLatestVersion() {
    return configText(QStringLiteral("UpdateUrlLatestVersion"));
}

QString AppConfig::updateUrlDirect() {
    return configText(QStringLiteral("Update Url Direct"));
}

QString AppConfig::sendLogsEmail() {
    return configText(QStringLiteral("Send Logs Email"));
}

// The exact type is asked for, since QVariant::toList() would convert a string list too.
QVariantList AppConfig::appLocalizations() {
    const QVariant value = configs().value(QStringLiteral("Localizations"));
    return value.userType() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QString AppConfig::appVersion() {
    return infoText(QStringLiteral("CFBundleShortVersionString"));
}

// Comes from the short version text, not from CFBundleVersion.
qint64 AppConfig::appVersionNumber() {
    return platform::TextValue::integerValue(appVersion());
}

QString AppConfig::copyright() {
    return infoText(QStringLiteral("NSHumanReadableCopyright"));
}

QString AppConfig::labelID() {
    return QStringLiteral("20017");
}

QUrl AppConfig::appDataURL() {
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString identifier = Bundle::mainBundle().bundleIdentifier();
    // The identifier has to be a single folder name. With ".." the result would be the parent of
    // the data folder, with "." the data folder itself, and a slash would lead into a nested path.
    if (dataFolder.isEmpty() || identifier.isEmpty() || identifier.contains(QLatin1Char('/')) ||
        identifier == QLatin1String("..") || identifier == QLatin1String(".")) {
        return QUrl();
    }
    return QUrl::fromLocalFile(dataFolder + QLatin1Char('/') + identifier);
}

// The stored identifier comes first, so once one is saved it stays the answer even if the hardware
// one changes later. While the stored one is empty, each call asks the hardware again.
QString AppConfig::deviceUniqueID() {
    AppStorageManager* store = AppStorageManager::sharedManager();
    const QString stored = store->deviceUUID();
    if (!stored.isEmpty()) {
        return stored;
    }
    const QString hardware = StringAddition::hardwareUUID();
    platform::Log::plain(QStringLiteral("|AppConfig| Missing device UUID get hardwareUUID: %1")
                             .arg(hardware.isNull() ? QStringLiteral("(null)") : hardware));
    store->storeDeviceUUID(hardware);
    return hardware;
}
