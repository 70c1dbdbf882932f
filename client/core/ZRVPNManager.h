#pragma once

#include "Error.h"
#include "ZRVPNCountry.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class ZRVPNClientTask;

// The VPN engine: the server list, the country to connect to, and the OpenVPN
// client (started through sudo) whose console output gives the connection state.
class ZRVPNManager : public QObject {
    Q_OBJECT
public:
    using CountriesCompletion =
        std::function<void(const ZRVPNCountryList& countries, const platform::Error& error)>;
    using ConfigCompletion = std::function<void(const QString& config, const QString& serverAddress,
                                                const platform::Error& error)>;
    using StateCallback = std::function<void(int state)>;

    static const QString ErrorDomain;                // "viv.uruduvuziv.avo.ios.vpn.error"
    static const QString ClustersArrayKey;           // "ZRVpnKeyClustersArray"
    static const QString NotificationAppReady;       // "NOTIFICATION_APP_READY"
    static const QString NotificationClustersLoaded; // "NOTIFICATION_CLUSTERS_LOADED"
    static const int DisconnectTimeoutMs;            // the longest wait for the disconnect command

    static ZRVPNManager* sharedManager();

    ZRVPNClientTask* openVPNTask() const { return m_openVPNTask.load(); }
    void setOpenVPNTask(ZRVPNClientTask* task) { m_openVPNTask.store(task); }
    ZRVPNCountryList availableCountries() const { return m_availableCountries; }
    void setAvailableCountries(const ZRVPNCountryList& countries) {
        m_availableCountries = countries;
    }
    ZRVPNCountryPtr currentCountry() const { return m_currentCountry; }
    void setCurrentCountry(const ZRVPNCountryPtr& country) { m_currentCountry = country; }
    // Called for every reported state, on the reporting thread; may be empty.
    StateCallback onConnectionStateChange() const;
    void setOnConnectionStateChange(StateCallback callback);

    // Server requests; the completion runs on the main queue.
    void getCountries(CountriesCompletion completion);
    void getCountryVPNConfig(qint64 countryID, ConfigCompletion completion);
    void notificationAppReady();
    void notificationClustersLoaded(const ZRVPNCountryList& countries);

    void startVPNConnectionWithConfigContent(const QString& config, const QString& countryName);
    // Returns after the disconnect command has ended (or timed out) and state 1 was reported.
    void stopVPNConnection();
    void disconnectAllVPNConnections();
    void clearTemporaryDirectory();
    QString writeConfigToTemporaryFile(const QString& text, const QString& countryName);
    QString writeCredentialsToTemporaryFileWithUsername(const QString& username,
                                                        const QString& password);

    QString retrievePasswordFromKeychain();
    void savePasswordToKeychain(const QString& password);

    // The OpenVPN client in the main bundle's resources.
    static QString clientPath();

private:
    // Writes one of the engine's files (0600, atomically) in its private folder;
    // its path, or null after logging failureLine with the reason.
    QString writeEngineFile(const QString& name, const QByteArray& content,
                            const QString& failureLine);
    ZRVPNManager();

    void reportStatus(int status);
    void handleOutput(const QByteArray& chunk);
    void handleTermination(quint64 generation, int exitCode, const QByteArray& unread);
    static bool isOurClientProcess(qint64 pid);

    QThread* m_outputThread = nullptr;
    std::atomic<ZRVPNClientTask*> m_openVPNTask{nullptr};
    ZRVPNCountryList m_availableCountries;
    ZRVPNCountryPtr m_currentCountry;
    std::shared_ptr<StateCallback> m_onConnectionStateChange;
    // The last state reported and the run it belongs to: a client that ends
    // while its run is still "connecting" or "connected" is reported as disconnected.
    std::atomic<int> m_lastStatus{-1};
    std::atomic<quint64> m_generation{0};
};
