/*
 * Keeps the client's persistent state in two stores: flags, texts and the VPN status go to the
 * user defaults, while the device identifier, account key and VPN credentials go to the keychain.
 * Each accessor joins a constant key with one of the small helpers and keeps no copy in the
 * object, so a read goes back to the store. The bulk methods near the end differ in reach: the
 * reset ones write fixed values, the remove ones delete keys or the whole defaults domain, and
 * they leave the keychain alone.
 */
#include "AppStorageManager.h"

#include "Bundle.h"
#include "Keychain.h"
#include "Log.h"
#include "UserDefaults.h"

using platform::Log;
using platform::UserDefaults;

namespace {

// Fixed here and not taken from the bundle, so the keychain items stay reachable under the same
// service when the bundle identifier changes. Another text here would leave the items already
// saved behind.
const QString keychainService = QStringLiteral("vaz.urozereder.udu.vav");

// These texts are the stored format, letter for letter. Changing one, even the spelling of
// "UDAutoCheckUdate", cuts the client off from the value saved under the old key.
const QString kNotFirstRun = QStringLiteral("NotFirstRun");
const QString kEulaConfirmed = QStringLiteral("eulaConfirmed");
const QString kExitOnClose = QStringLiteral("EXIT_ON_CLOSE");
const QString kAutoUpdate = QStringLiteral("UDAutoUpdate");
const QString kAutoCheckUpdate = QStringLiteral("UDAutoCheckUdate");
const QString kSkipVersion = QStringLiteral("UDSkipVersion");
const QString kLanguageCode = QStringLiteral("LanguageCode");
const QString kRunAtStartup = QStringLiteral("RUN_AT_STARTUP");
const QString kSupportLink = QStringLiteral("SUPPORT_LINK");
const QString kPostInstallLink = QStringLiteral("POSTINSTALL_LINK");
const QString kPostUninstallLink = QStringLiteral("POSTUNINSTALL_LINK");
const QString kEulaUrl = QStringLiteral("zr.eulaUrl");
const QString kPrivacyUrl = QStringLiteral("zr.privacyUrl");
const QString kAppStoreUser = QStringLiteral("appStoreUser");
const QString kVpnDisabled = QStringLiteral("zr.vpn.disabled");
const QString kAdBlocking = QStringLiteral("vpnAdBlockingEnabled");
const QString kDataCompression = QStringLiteral("vpnDataCompressionEnabled");
const QString kRealIp = QStringLiteral("UDRealIpAddress");
const QString kRealCountry = QStringLiteral("UDRealCountry");
const QString kVirtualCountry = QStringLiteral("UDVirtualCountry");
const QString kVirtualCountryCode = QStringLiteral("UDVirtualCountryCode");
const QString kVirtualIp = QStringLiteral("UDVirtualIpAddress");
const QString kVpnStatus = QStringLiteral("UDVpnStatus");

const QString itemDeviceUUID = QStringLiteral("deviceUUID");
const QString itemAccountKey = QStringLiteral("accountKey");
const QString itemUsername = QStringLiteral("username");
const QString itemPassword = QStringLiteral("password");

UserDefaults defaults() {
    return UserDefaults::standardUserDefaults();
}

bool flag(const QString& key) {
    return defaults().boolForKey(key);
}
// UserDefaults takes the value first and the key second, the reverse of this helper.
void setFlag(const QString& key, bool value) {
    defaults().setBool(value, key);
}
QString text(const QString& key) {
    return defaults().stringForKey(key);
}
// Both arguments are QString, so swapping them in the inner call would still compile and would
// save the key under the value's name.
void setText(const QString& key, const QString& value) {
    defaults().setString(value, key);
}
void removeKey(const QString& key) {
    defaults().removeObjectForKey(key);
}

// A new object on each call, but on the same service, so an item set through one is found through
// the next.
platform::Keychain keychain() {
    return platform::Keychain(keychainService);
}

// For log lines: keeps a null text apart from an empty one.
QString shown(const QString& value) {
    return value.isNull() ? QStringLiteral("(null)") : value;
}

} // namespace

// Built on the first call and owned by this function, so callers must not delete it. The keys
// above are set up during static initialization, so it should not be used from another file's
// static initializers.
AppStorageManager* AppStorageManager::sharedManager() {
    static AppStorageManager manager;
    return &manager;
}

void AppStorageManager::storeNotFirstRun(bool value) {
    setFlag(kNotFirstRun, value);
}
bool AppStorageManager::notFirstRun() const {
    return flag(kNotFirstRun);
}

// The result is fixed at true and tells nothing about the write.
bool AppStorageManager::storeEulaConfirmed(bool value) {
    setFlag(kEulaConfirmed, value);
    return true;
}
bool AppStorageManager::eulaConfirmed() const {
    return flag(kEulaConfirmed);
}

void AppStorageManager::storeAppExitOnClose(bool value) {
    setFlag(kExitOnClose, value);
}
bool AppStorageManager::appExitOnClose() const {
    return flag(kExitOnClose);
}

void AppStorageManager::storeAutoupdate(bool value) {
    setFlag(kAutoUpdate, value);
}
bool AppStorageManager::autoupdate() const {
    return flag(kAutoUpdate);
}

void AppStorageManager::storeAutoCheckUpdate(bool value) {
    setFlag(kAutoCheckUpdate, value);
}
bool AppStorageManager::autoCheckUpdate() const {
    return flag(kAutoCheckUpdate);
}

void AppStorageManager::storeVersionToSkip(const QString& value) {
    setText(kSkipVersion, value);
}
QString AppStorageManager::getVersionToSkip() const {
    return text(kSkipVersion);
}
// Deletes the key itself, which is not the same as storing an empty text under it.
void AppStorageManager::removeVersionToSkip() {
    removeKey(kSkipVersion);
}

void AppStorageManager::storeAppLanguageCode(const QString& value) {
    setText(kLanguageCode, value);
}
QString AppStorageManager::appLanguageCode() const {
    return text(kLanguageCode);
}
void AppStorageManager::removeAppLanguageCode() {
    removeKey(kLanguageCode);
}

void AppStorageManager::storeAppAutorunEnabled(bool value) {
    setFlag(kRunAtStartup, value);
}
bool AppStorageManager::appAutorunEnabled() const {
    return flag(kRunAtStartup);
}

// Separate from AppConfig::supportUrl(), which reads the bundle's configuration; storing a link
// here does not change that one.
void AppStorageManager::storeSupportLink(const QString& value) {
    setText(kSupportLink, value);
}
QString AppStorageManager::supportLink() const {
    return text(kSupportLink);
}
void AppStorageManager::removeSupportLink() {
    removeKey(kSupportLink);
}

void AppStorageManager::storePostInstallLink(const QString& value) {
    setText(kPostInstallLink, value);
}
QString AppStorageManager::postInstallLink() const {
    return text(kPostInstallLink);
}
void AppStorageManager::removePostInstallLink() {
    removeKey(kPostInstallLink);
}

void AppStorageManager::storePostUninstallLink(const QString& value) {
    setText(kPostUninstallLink, value);
}
QString AppStorageManager::postUninstallLink() const {
    return text(kPostUninstallLink);
}
void AppStorageManager::removePostUninstallLink() {
    removeKey(kPostUninstallLink);
}

// Returns what setEulaUrl() saved, with no fallback to the address AppConfig::eulaUrl() reads from
// the bundle. The privacy address below works the same way.
QString AppStorageManager::eulaUrl() const {
    return text(kEulaUrl);
}
void AppStorageManager::setEulaUrl(const QString& value) {
    setText(kEulaUrl, value);
}

QString AppStorageManager::privacyUrl() const {
    return text(kPrivacyUrl);
}
void AppStorageManager::setPrivacyUrl(const QString& value) {
    setText(kPrivacyUrl, value);
}

void AppStorageManager::storeAppStoreUser(bool value) {
    setFlag(kAppStoreUser, value);
}
bool AppStorageManager::appStoreUser() const {
    return flag(kAppStoreUser);
}

// Not part of resetVPNSettings(), so the flag outlives a reset of the settings.
bool AppStorageManager::vpnDisabled() const {
    return flag(kVpnDisabled);
}
void AppStorageManager::setVpnDisabled(bool value) {
    setFlag(kVpnDisabled, value);
}

bool AppStorageManager::storeVpnAdBlockingEnabled(bool value) {
    setFlag(kAdBlocking, value);
    return true;
}
bool AppStorageManager::vpnAdBlockingEnabled() const {
    return flag(kAdBlocking);
}

bool AppStorageManager::storeVpnDataCompressionEnabled(bool value) {
    setFlag(kDataCompression, value);
    return true;
}
bool AppStorageManager::vpnDataCompressionEnabled() const {
    return flag(kDataCompression);
}

// The real address, like the country names and the virtual address below, is cached state that
// removeAppCache() drops through the remove methods.
void AppStorageManager::storeRealIp(const QString& value) {
    setText(kRealIp, value);
}
QString AppStorageManager::getRealIp() const {
    return text(kRealIp);
}
void AppStorageManager::removeRealIp() {
    removeKey(kRealIp);
}

void AppStorageManager::storeCountry(const QString& value) {
    setText(kRealCountry, value);
}
QString AppStorageManager::getCountry() const {
    return text(kRealCountry);
}
void AppStorageManager::removeCountry() {
    removeKey(kRealCountry);
}

void AppStorageManager::storeVirtualCountry(const QString& value) {
    setText(kVirtualCountry, value);
}
QString AppStorageManager::getVirtualCountry() const {
    return text(kVirtualCountry);
}
void AppStorageManager::removeVirtualCountry() {
    removeKey(kVirtualCountry);
}

void AppStorageManager::storeVirtualCountryCode(const QString& value) {
    setText(kVirtualCountryCode, value);
}
QString AppStorageManager::getVirtualCountryCode() const {
    return text(kVirtualCountryCode);
}
void AppStorageManager::removeVirtualCountryCode() {
    removeKey(kVirtualCountryCode);
}

void AppStorageManager::storeVirtualIP(const QString& value) {
    setText(kVirtualIp, value);
}
QString AppStorageManager::getVirtualIP() const {
    return text(kVirtualIp);
}
void AppStorageManager::removeVirtualIP() {
    removeKey(kVirtualIp);
}

// Saved as the enum's number, and getVPNStatus() casts that number straight back. Renumbering
// ZRVPNStatus would therefore change the meaning of values already on disk.
void AppStorageManager::storeVPNStatus(ZRVPNStatus status) {
    defaults().setInteger(status, kVpnStatus);
}
ZRVPNStatus AppStorageManager::getVPNStatus() const {
    return static_cast<ZRVPNStatus>(defaults().integerForKey(kVpnStatus));
}
void AppStorageManager::removeVPNStatus() {
    removeKey(kVpnStatus);
}

// Lives in the keychain, so removeAppStorage() does not delete it. AppConfig::deviceUniqueID()
// calls this with the hardware identifier when nothing is stored yet. The result is fixed at true.
bool AppStorageManager::storeDeviceUUID(const QString& deviceUUID) {
    Log::plain(
        QStringLiteral("-[AppStorageManager storeDeviceUUID:]: '%1'.").arg(shown(deviceUUID)));
    keychain().set(itemDeviceUUID, deviceUUID);
    return true;
}

QString AppStorageManager::deviceUUID() const {
    return keychain().get(itemDeviceUUID);
}

// Does not leave the client without an identifier for long: the next AppConfig::deviceUniqueID()
// finds none stored, takes the hardware one and saves it again.
void AppStorageManager::removeDeviceUUID() {
    Log::plain(QStringLiteral("-[AppStorageManager removeDeviceUUID]"));
    keychain().remove(itemDeviceUUID);
}

QString AppStorageManager::accountKey() const {
    return keychain().get(itemAccountKey);
}

// The log line carries the user name alone; the password must stay out of it. The two items are
// written one after the other, not as a single step.
void AppStorageManager::storeVPNCredentials(const QString& user, const QString& pass) {
    Log::plain(
        QStringLiteral("-[AppStorageManager storeVPNCredentials:pass:]: '%1'.").arg(shown(user)));
    platform::Keychain store = keychain();
    store.set(itemUsername, user);
    store.set(itemPassword, pass);
}

// Each half is read on its own and the pair is not checked, so a caller that needs both has to
// test both fields.
VpnCredentials AppStorageManager::getVpnCredentials() const {
    const platform::Keychain store = keychain();
    VpnCredentials credentials;
    credentials.username = store.get(itemUsername);
    credentials.password = store.get(itemPassword);
    return credentials;
}

// Takes away the user name and password but leaves the device identifier and account key, which
// share the same keychain service.
void AppStorageManager::removeVpnCredentials() {
    Log::plain(QStringLiteral("|AppStorageManager| removeVpnCredentials"));
    platform::Keychain store = keychain();
    store.remove(itemUsername);
    store.remove(itemPassword);
}

void AppStorageManager::removeAppStorage() {
    Log::plain(QStringLiteral("-[AppStorageManager removeAppStorage]"));
    const QString domain = platform::Bundle::mainBundle().bundleIdentifier();
    // Without a bundle identifier there is no domain to name, so nothing is removed. Otherwise the
    // settings kept under that domain go in one step, while the keychain items stay.
    if (!domain.isEmpty()) {
        defaults().removePersistentDomain(domain);
    }
}

// Writes explicit values instead of deleting keys, so afterwards each of the six flags is set.
// Autorun is the one that ends up on. Just the saved flag changes here; this method does not
// itself register the client for startup.
void AppStorageManager::resetSettings() {
    Log::plain(QStringLiteral("-[AppStorageManager resetSettings]"));
    storeAppAutorunEnabled(true);
    storeAppExitOnClose(false);
    storeAutoupdate(false);
    storeAutoCheckUpdate(false);
    resetVPNSettings();
}

// Can be called alone to put back the two VPN options; resetSettings() ends with it, so a new VPN
// option added here is covered by both.
void AppStorageManager::resetVPNSettings() {
    Log::plain(QStringLiteral("-[AppStorageManager resetVPNSettings]"));
    storeVpnDataCompressionEnabled(false);
    storeVpnAdBlockingEnabled(false);
}

// Drops just the four values named below. Settings, links, the VPN status and the keychain items
// stay.
void AppStorageManager::removeAppCache() {
    Log::plain(QStringLiteral("-[AppStorageManager removeAppCache]"));
    removeRealIp();
    removeCountry();
    removeVirtualCountry();
    removeVirtualIP();
}

// Goes one step further than removeAppCache(): it also forgets that the client has run before, so
// notFirstRun() answers as for a key never set. The user's settings and credentials are kept.
void AppStorageManager::removeAppData() {
    Log::plain(QStringLiteral("-[AppStorageManager removeAppData]"));
    removeAppCache();
    removeKey(kNotFirstRun);
}
