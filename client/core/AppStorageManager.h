#pragma once

#include "VpnCredentials.h"
#include "ZRVPNStatus.h"

#include <QString>

// The client's persistence facade: settings, cached locations, label links and
// the VPN state in the standard user defaults; the device identifier, the
// account key and the VPN account in the keychain (service
// "vaz.urozereder.udu.vav"). No state of its own: every call reads or writes
// at once. Absent flags read false, texts null, numbers 0. A null text given to
// a setter removes the key. Keychain failures are logged, never reported.
class AppStorageManager {
public:
    static AppStorageManager* sharedManager();

    void storeNotFirstRun(bool value);
    bool notFirstRun() const;
    bool storeEulaConfirmed(bool value); // returns true
    bool eulaConfirmed() const;
    void storeAppExitOnClose(bool value);
    bool appExitOnClose() const;
    void storeAutoupdate(bool value);
    bool autoupdate() const;
    void storeAutoCheckUpdate(bool value);
    bool autoCheckUpdate() const;
    void storeVersionToSkip(const QString& value);
    QString getVersionToSkip() const;
    void removeVersionToSkip();
    void storeAppLanguageCode(const QString& value);
    QString appLanguageCode() const;
    void removeAppLanguageCode();
    void storeAppAutorunEnabled(bool value);
    bool appAutorunEnabled() const;
    void storeSupportLink(const QString& value);
    QString supportLink() const;
    void removeSupportLink();
    void storePostInstallLink(const QString& value);
    QString postInstallLink() const;
    void removePostInstallLink();
    void storePostUninstallLink(const QString& value);
    QString postUninstallLink() const;
    void removePostUninstallLink();
    QString eulaUrl() const;
    void setEulaUrl(const QString& value);
    QString privacyUrl() const;
    void setPrivacyUrl(const QString& value);
    void storeAppStoreUser(bool value);
    bool appStoreUser() const;
    bool vpnDisabled() const;
    void setVpnDisabled(bool value);
    bool storeVpnAdBlockingEnabled(bool value); // returns true
    bool vpnAdBlockingEnabled() const;
    bool storeVpnDataCompressionEnabled(bool value); // returns true
    bool vpnDataCompressionEnabled() const;

    void storeRealIp(const QString& value);
    QString getRealIp() const;
    void removeRealIp();
    void storeCountry(const QString& value);
    QString getCountry() const;
    void removeCountry();
    void storeVirtualCountry(const QString& value);
    QString getVirtualCountry() const;
    void removeVirtualCountry();
    void storeVirtualCountryCode(const QString& value);
    QString getVirtualCountryCode() const;
    void removeVirtualCountryCode();
    void storeVirtualIP(const QString& value);
    QString getVirtualIP() const;
    void removeVirtualIP();

    void storeVPNStatus(ZRVPNStatus status);
    ZRVPNStatus getVPNStatus() const;
    void removeVPNStatus();

    // Keychain.
    bool storeDeviceUUID(const QString& deviceUUID); // null removes; returns true
    QString deviceUUID() const;
    void removeDeviceUUID();
    // Provisioned outside the product under the item "accountKey"; null when absent.
    QString accountKey() const;
    // Writes "username", then "password"; a null argument removes its item.
    void storeVPNCredentials(const QString& user, const QString& pass);
    VpnCredentials getVpnCredentials() const;
    void removeVpnCredentials();

    // Removes the whole user-defaults domain of the main bundle; the keychain stays.
    void removeAppStorage();
    void resetSettings();
    void resetVPNSettings();
    void removeAppCache();
    void removeAppData();

private:
    AppStorageManager() = default;
};
