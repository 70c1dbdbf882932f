#include "LocalString.h"

#include "AppConfig.h"
#include "AppStorageManager.h"
#include "Bundle.h"
#include "LanguageName.h"
#include "SystemLocale.h"
#include "ZRConfig.h"

#include <mutex>

using platform::LogLevel;

const QString LocalString::AppNamePlaceholder = QStringLiteral("<app_name>");

namespace {

const QString defaultLanguage = QStringLiteral("en");

struct DeviceLanguage {
    std::mutex mutex;
    bool read = false;
    QString code;
    std::function<QStringList()> source;
};

DeviceLanguage& deviceLanguage() {
    static DeviceLanguage state;
    return state;
}

QString listDescription(const QStringList& list) {
    QStringList quoted;
    for (const QString& entry : list) {
        quoted.append(QLatin1Char('"') + entry + QLatin1Char('"'));
    }
    return QLatin1Char('(') + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

const platform::LogHandle& LocalString::logger() {
    static const platform::LogHandle handle(QStringLiteral("vaz.urozereder.udu.vav.localization"),
                                            QStringLiteral("Manager"));
    return handle;
}

QString LocalString::forKey(const QString& key) {
    const QString text =
        platform::Bundle::mainBundle().localizedStringForKey(key, QString(), appLanguageCode());
    return QString(text).replace(AppNamePlaceholder, ZRConfig::appName());
}

QString LocalString::appLanguageCode() {
    AppStorageManager* store = AppStorageManager::sharedManager();
    const QString stored = store->appLanguageCode();
    if (!stored.isNull()) {
        return stored;
    }
    const QString device = deviceLanguageCode();
    const QString chosen =
        AppConfig::appLocalizations().contains(QVariant(device)) ? device : defaultLanguage;
    logger().write(LogLevel::Debug,
                   QStringLiteral("Use AppLanguageCode from AppConfig ('%1')").arg(chosen));
    store->storeAppLanguageCode(chosen);
    return chosen;
}

void LocalString::setAppLanguageCode(const QString& code) {
    logger().write(LogLevel::Default, QStringLiteral("Set AppLanguageCode: '%1'.").arg(code));
    AppStorageManager::sharedManager()->storeAppLanguageCode(code);
}

QString LocalString::deviceLanguageCode() {
    DeviceLanguage& state = deviceLanguage();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.read) {
        state.read = true;
        const QStringList languages =
            state.source ? state.source() : platform::SystemLocale::preferredLanguages();
        logger().write(LogLevel::Default,
                       QStringLiteral("Device languages = '%1'").arg(listDescription(languages)));
        if (!languages.isEmpty()) {
            state.code = languages.first().section(QLatin1Char('-'), 0, 0);
        }
    }
    if (state.code.isEmpty()) {
        state.code = defaultLanguage;
    }
    return state.code;
}

void LocalString::setPreferredLanguagesSource(std::function<QStringList()> source) {
    DeviceLanguage& state = deviceLanguage();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.source = std::move(source);
    state.read = false;
    state.code.clear();
}

QString LocalString::appLanguageName() {
    bool native = false;
    const QString name = LanguageName::shownName(
        appLanguageCode(), platform::SystemLocale::currentLocaleName(), &native);
    if (!native) {
        logger().write(LogLevel::Error,
                       QStringLiteral("WARNING. Missing localization for LanguageName='%1''")
                           .arg(name.isNull() ? QStringLiteral("(null)") : name));
    }
    return name.isEmpty() ? QStringLiteral("English") : name;
}
