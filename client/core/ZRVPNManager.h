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

    // What a stop did, for its caller to decide on.
    enum class StopOutcome {
        // The run has ended (or there was none): 1 was reported.
        Ended,
        // The stop failed and this process's run goes on: its own state was
        // reported again, and its later end comes as any end.
        StillRunning,
        // The stop failed and a run that this process does not hold (an
        // earlier start's) may still be up: its state was kept, never 1, and
        // no start runs until a stop has worked.
        MayBeAlive,
    };
    Q_ENUM(StopOutcome)
    using StopCompletion = std::function<void(StopOutcome outcome)>;

    static const QString ErrorDomain;                // "viv.uruduvuziv.avo.ios.vpn.error"
    static const QString ClustersArrayKey;           // "ZRVpnKeyClustersArray"
    static const QString NotificationAppReady;       // "NOTIFICATION_APP_READY"
    static const QString NotificationClustersLoaded; // "NOTIFICATION_CLUSTERS_LOADED"
    static const int DisconnectTimeoutMs;            // the longest wait for the disconnect command
    // After that time-out the command is ended; the longest wait for its real
    // end (sudo's command may outlive sudo).
    static const int StopCommandEndWaitMs;
    // The longest a stop takes until its completion runs.
    static const int StopLimitMs;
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
    // still runs its disconnect command (or what that command started is
    // still there) or an earlier client has not ended (one that still runs is
    // ended first), the start waits for that end, at most RunEndWaitMs once no
    // command runs, and runs right after it; otherwise it is dropped and the
    // state the engine is in is reported again. While a run that this process
    // does not hold may be up (earlierRunMayBeAlive), the stop runs first and
    // the start only once it has worked. A newer start takes the place of a
    // waiting one, and a stop drops it.
    void startVPNConnectionWithConfigContent(const QString& config, const QString& countryName);
    // The one stop. Reports 5 inside the call and returns; the disconnect
    // command (the client's "--stop", which ends the user's own run and waits
    // for its end) runs off the main thread. A command that outlives
    // DisconnectTimeoutMs is ended, and what it started is waited for at most
    // StopCommandEndWaitMs; while any of it is left, no start runs. Then the
    // outcome is reported (see StopOutcome), the completion runs and
    // stopFinished() is emitted, on the main thread, within StopLimitMs.
    void stopVPNConnection(StopCompletion completion = StopCompletion());
    // The same stop, waited for on the calling (main) thread with its events
    // running: for where the event loop has ended (the session's end).
    StopOutcome stopVPNConnectionAndWait();
    // Waits as above until no stop runs (at most StopLimitMs); the outcome of
    // the last stop that finished (Ended when none ran).
    StopOutcome waitForStops();
    // A stop has begun and not finished.
    bool isStopping() const { return m_userStops > 0; }
    // A disconnect command outlived its wait and may still act: no start runs.
    bool stopCommandLingers() const { return !m_lingeringStops.isEmpty(); }

    // At start: a state other than disconnected that an earlier process left
    // stored (2, 3 or 5) means its run may still be up. It is ended with the
    // stop before anything else, and the completion gets the outcome. False
    // (and nothing runs) when there is nothing to settle.
    bool settleEarlierRun(StopCompletion completion);
    // A run that this process does not hold may still be up: see StopOutcome::MayBeAlive.
    bool earlierRunMayBeAlive() const { return m_earlierRunMayBeAlive; }
    // The state as the engine knows it now: the last one reported, else the stored one.
    int currentStatus() const;
    // A state was reported in this process (or an earlier start's was taken on).
    bool knowsStatus() const { return m_lastStatus.load() >= 0; }
    // Seconds since the current run's client last said it was connected; 0
    // when it has not. A run that a failed stop leaves keeps its time.
    qint64 connectedSeconds() const;
    // At the process's end: a stop still running leaves stored not 5 but the
    // state of the run it was to end, for the next start to settle.
    void keepRunStateAtExit();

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
    // Every stop's end, after its outcome was reported and its completion ran.
    void stopFinished(ZRVPNManager::StopOutcome outcome);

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
    void dropPendingStart(const QString& reason);
    // Bounds the waiting start's wait for the earlier client, once no
    // disconnect command runs.
    void waitForEarlierClient();
    // After a disconnect command: the waiting start runs, waits on or is dropped.
    void continuePendingStart();
    // Nothing holds a start back: no command, client or run that may be up.
    bool startIsFree() const;
    // The stop up to the disconnect command; returns the stop's generation.
    quint64 beginStop();
    // Runs the disconnect command off the main thread; `then` runs on the
    // main thread once it and what it started have ended, or once the wait
    // for those is over (commandGone false).
    void runStopCommand(std::function<void(const platform::ProcessResult&, bool commandGone)> then);
    void awaitStopCommandEnd(qint64 session, std::function<void(bool commandGone)> done);
    StopOutcome finishStop(quint64 generation, bool succeeded);
    // The client that a failed stop was to end still runs: its run becomes
    // the current one again. False when it has ended or something newer began.
    bool resumeRunAfterFailedStop(quint64 stopGeneration);
    // The state kept for a run that a failed stop may have left up.
    int stateOfRunLeftUp() const;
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
    // Main thread only: the stops begun and not finished, the outcome of the
    // last one, the state before it, a run this process does not hold that
    // may be up, and disconnect commands whose processes outlived their wait.
    int m_userStops = 0;
    StopOutcome m_lastStopOutcome = StopOutcome::Ended;
    int m_stateBeforeStop = -1;
    bool m_earlierRunMayBeAlive = false;
    QList<QObject*> m_lingeringStops;
};
