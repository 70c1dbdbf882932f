#pragma once

#include "Error.h"
#include "ZRVPNCountry.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {
struct ProcessOptions;
struct ProcessResult;
} // namespace platform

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
    using StopCompletion = std::function<void()>;

    static const QString ErrorDomain;                // "viv.uruduvuziv.avo.ios.vpn.error"
    static const QString ClustersArrayKey;           // "ZRVpnKeyClustersArray"
    static const QString NotificationAppReady;       // "NOTIFICATION_APP_READY"
    static const QString NotificationClustersLoaded; // "NOTIFICATION_CLUSTERS_LOADED"
    static const int DisconnectTimeoutMs;            // the longest wait for the disconnect command
    // The longest a start waits for the end of an earlier client.
    static const int RunEndWaitMs;

    static ZRVPNManager* sharedManager();

    // The process id of the running client's sudo, 0 when none was started
    // since the last stop or end.
    qint64 openVPNTask() const { return m_openVPNTask.load(); }
    void setOpenVPNTask(qint64 pid) { m_openVPNTask.store(pid); }
    ZRVPNCountryList availableCountries() const { return m_availableCountries; }
    void setAvailableCountries(const ZRVPNCountryList& countries) {
        m_availableCountries = countries;
    }
    ZRVPNCountryPtr currentCountry() const { return m_currentCountry; }
    void setCurrentCountry(const ZRVPNCountryPtr& country) { m_currentCountry = country; }
    // Called for every reported state, on the reporting thread; may be empty.
    // The same states also come as connectionStateChanged() on the main thread.
    StateCallback onConnectionStateChange() const;
    void setOnConnectionStateChange(StateCallback callback);

    // Server requests; the completion runs on the main queue.
    void getCountries(CountriesCompletion completion);
    void getCountryVPNConfig(qint64 countryID, ConfigCompletion completion);
    void notificationAppReady();
    void notificationClustersLoaded(const ZRVPNCountryList& countries);

    // Reports 2 inside the call. Two clients never run at once: while a stop
    // still runs its disconnect command or an earlier client has not ended
    // (one that still runs is ended first), the start waits for the command's
    // end and then for the client's, at most RunEndWaitMs, and runs right
    // after it; a client still there then drops the start, and the state the
    // engine is in is reported again. A newer start takes the place of a
    // waiting one, and a stop drops it.
    void startVPNConnectionWithConfigContent(const QString& config, const QString& countryName);
    // Returns after the disconnect command (the client's "--stop", which ends
    // the user's own run and waits for its end) has ended or timed out, and
    // state 1 was reported. A command that failed while the client still
    // runs leaves that run the current one: its own state is reported
    // instead, and its later end as usual.
    void stopVPNConnection();
    // The same stop without blocking: reports 5 inside the call and returns;
    // the disconnect command runs off the main thread, and once it has ended
    // its outcome is reported as above and the completion runs, on the main thread.
    void stopVPNConnectionAsync(StopCompletion completion = StopCompletion());
    void disconnectAllVPNConnections();
    void clearTemporaryDirectory();
    QString writeConfigToTemporaryFile(const QString& text, const QString& countryName);
    QString writeCredentialsToTemporaryFileWithUsername(const QString& username,
                                                        const QString& password);

    QString retrievePasswordFromKeychain();
    void savePasswordToKeychain(const QString& password);

    // The OpenVPN client in the main bundle's resources.
    static QString clientPath();

Q_SIGNALS:
    // Every reported state, in the order reported, delivered on the main thread.
    void connectionStateChanged(int state);

private:
    struct ClientRun;

    // Writes one of the engine's files (0600, atomically) in its private folder;
    // its path, or null after logging failureLine with the reason.
    QString writeEngineFile(const QString& name, const QByteArray& content,
                            const QString& failureLine);
    ZRVPNManager();

    // Stores and reports the state when it belongs to the current run (or
    // stop); a state of an earlier one is dropped.
    void reportStatus(int status, quint64 generation);
    // Keeps the state as the run's own, and reports it when the run is current.
    void reportRunStatus(ClientRun& run, int status);
    void storeStatusLocked(int status);
    void notifyStatus(int status, quint64 generation);
    quint64 beginNewGeneration();
    void handleOutput(const std::shared_ptr<ClientRun>& run, const QByteArray& chunk);
    void handleTermination(const std::shared_ptr<ClientRun>& run,
                           const platform::ProcessResult& result);
    void startRun(const QString& config, const QString& countryName);
    void launchClient(const QString& configPath, quint64 generation);
    // True while the client of the current run has not ended.
    bool currentRunIsRunning();
    // Ends the current run's client without a stop's states, for a new start.
    void endCurrentClient();
    void startPendingIfFree();
    void runPendingStart();
    // Bounds the waiting start's wait for the earlier client, once no
    // disconnect command runs.
    void waitForEarlierClient();
    // After a disconnect command: the waiting start runs or waits on.
    void continuePendingStart();
    // The stop up to the disconnect command; returns the stop's generation.
    quint64 beginStop();
    void finishStop(quint64 generation, const platform::ProcessResult& result);
    // The client that a failed stop was to end still runs: its run becomes
    // the current one again. False when it has ended or something newer began.
    bool resumeRunAfterFailedStop(quint64 stopGeneration);
    void writePidFileLocked(qint64 pid);
    // The run's files go only while it is the current run, in one step with that check.
    void removeRunFiles(const ClientRun& run, bool keepPidFile);
    void removeEngineFiles(bool keepPidFile);
    static void signalClient(qint64 pid);
    static bool isOurClientProcess(qint64 pid);
    static QStringList stopArguments();
    static platform::ProcessOptions disconnectOptions();
    static void logDisconnectOutcome(const platform::ProcessResult& result);

    std::atomic<qint64> m_openVPNTask{0};
    ZRVPNCountryList m_availableCountries;
    ZRVPNCountryPtr m_currentCountry;
    std::shared_ptr<StateCallback> m_onConnectionStateChange;
    // The last state reported and the run it belongs to: a client that ends
    // while its run is still "connecting" or "connected" is reported as
    // disconnected. Every start and every stop begins a new generation; the
    // lock makes "is it still current" and what follows from it (the stored
    // state and its signal, the removal of the run's files) one step.
    std::mutex m_reportMutex;
    std::atomic<int> m_lastStatus{-1};
    std::atomic<quint64> m_generation{0};
    // Clients launched whose end has not been handled yet.
    std::atomic<int> m_liveClients{0};
    // Main thread only: the last client launched, the disconnect commands
    // still running, and the start that waits for them and for the clients' end.
    std::shared_ptr<ClientRun> m_currentRun;
    int m_stopsRunning = 0;
    std::function<void()> m_pendingStart;
    quint64 m_startWaits = 0;
};
