#include "ZRVPNManager.h"

#include "AppConfig.h"
#include "AppStorageManager.h"
#include "BackendRequest.h"
#include "Bundle.h"
#include "ErrorZRIdentity.h"
#include "Json.h"
#include "Keychain.h"
#include "Log.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "ProcessRunner.h"
#include "ProcessSession.h"
#include "TemporaryDirectory.h"
#include "URLSession.h"
#include "ZRVPNConfigFiles.h"
#include "ZRVPNOutputParser.h"
#include "ZRVPNStatus.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <csignal>
#include <sys/types.h>

const QString ZRVPNManager::ErrorDomain = QStringLiteral("viv.uruduvuziv.avo.ios.vpn.error");
const QString ZRVPNManager::ClustersArrayKey = QStringLiteral("ZRVpnKeyClustersArray");
const QString ZRVPNManager::NotificationAppReady = QStringLiteral("NOTIFICATION_APP_READY");
const QString ZRVPNManager::NotificationClustersLoaded =
    QStringLiteral("NOTIFICATION_CLUSTERS_LOADED");
namespace {

const QString kSudoPath = QStringLiteral("/usr/bin/sudo");
const QString kClientName = QStringLiteral("ovpncli");
const int kClientStartTimeoutMs = 10000;
// After the disconnect command's time-out: its termination request, then a kill.
const int kStopKillGraceMs = 500;
const QString kKeychainService = QStringLiteral("vaz.urozereder.udu.vav");
const QString kKeychainAccount = QStringLiteral("VPNRuDozuzadaUser");

void log(const QString& text) {
    platform::Log::plain(QStringLiteral("|ZRVPNManager| ") + text);
}

void logDebug(const QString& text) {
    platform::Log::write(QStringLiteral("viv.uruduvuziv.avo.ios.vpn"), QStringLiteral("Server"),
                         platform::LogLevel::Debug, QStringLiteral("|ZRVPNManager| ") + text);
}

// Every value goes in percent-encoded, so none can add a path segment or a query item.
QUrl engineUrl(const QString& operation, const QString& countrySegment) {
    QStringList segments = {AppConfig::labelID(), QStringLiteral("KEY"),
                            AppConfig::deviceUniqueID(), AppConfig::appVersion()};
    if (!countrySegment.isNull()) {
        segments.append(countrySegment);
    }
    const bool appStoreUser = AppStorageManager::sharedManager()->appStoreUser();
    return BackendRequest::url(AppConfig::hostUrl(), QStringLiteral("/api1/vpnapi/") + operation,
                               segments,
                               {{QStringLiteral("deviceType"), QStringLiteral("2")},
                                {QStringLiteral("keyFromStore"),
                                 appStoreUser ? QStringLiteral("true") : QStringLiteral("false")},
                                {QStringLiteral("engine"), QStringLiteral("1")}});
}

// A clock that only goes forward, for the time a run has been connected.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

platform::Error deserializeError(const QString& request, const platform::Error& parserError) {
    return platform::Error::withDescription(
        ZRVPNManager::ErrorDomain, -1,
        QStringLiteral("Deserialize response body failed for request '%1'.").arg(request),
        parserError);
}

} // namespace

const int ZRVPNManager::DisconnectTimeoutMs = 15000;
const int ZRVPNManager::StopCommandEndWaitMs = 5000;
const int ZRVPNManager::StopLimitMs =
    kClientStartTimeoutMs + DisconnectTimeoutMs + kStopKillGraceMs + StopCommandEndWaitMs;
const int ZRVPNManager::RunEndWaitMs = 20000;

ZRVPNManager* ZRVPNManager::sharedManager() {
    static ZRVPNManager* instance = new ZRVPNManager();
    return instance;
}

// What one client run shares between its handlers on the runner's stream thread.
struct ZRVPNManager::ClientRun {
    explicit ClientRun(quint64 runGeneration)
        : generation(runGeneration) {}
    // Changes only when a failed stop makes the run current again (under the report lock).
    std::atomic<quint64> generation;
    // The state its client last gave, current or not (under the report lock).
    int lastStatus = ZRVPNStatusConnecting;
    // When its client last said it was connected (steadyMs), -1 before that.
    std::atomic<qint64> connectedAtMs{-1};
    // Main thread only: its sudo and the country it connects to.
    qint64 pid = 0;
    ZRVPNCountryPtr country;
    bool filesRead = false; // the client said it has read the engine's files
    bool refused = false;   // the client refused to run or ended the run
    QString sudoLine;       // what sudo said, when it said anything
    QString partialLine;    // output after the last line end
    bool ended = false;     // the client has ended (under the report lock)

    // The whole lines that this output completes: sudo and the client may
    // write one line in several pieces.
    QString completedLines(const QString& output) {
        partialLine += output;
        const int end = partialLine.lastIndexOf(QLatin1Char('\n'));
        if (end < 0) {
            // A line without end is kept only so far: its start says what it is.
            partialLine.truncate(4096);
            return QString();
        }
        const QString lines = partialLine.left(end + 1);
        partialLine.remove(0, end + 1);
        return lines;
    }
    // What the client and sudo said in these lines, beside the state; true
    // when the client refuses to run or ends the run in them (the first time).
    bool noteLines(const QString& lines) {
        if (sudoLine.isNull()) {
            sudoLine = ZRVPNOutputParser::sudoLine(lines);
        }
        const QString refusal = ZRVPNOutputParser::refusalReason(lines);
        if (!refusal.isNull()) {
            log(QStringLiteral("The OpenVPN client refused to run: ") + refusal);
        }
        const QString end = ZRVPNOutputParser::runEndReason(lines);
        if (!end.isNull()) {
            log(QStringLiteral("The OpenVPN client ended the run: ") + end);
        }
        if ((refusal.isNull() && end.isNull()) || refused) {
            return false;
        }
        refused = true;
        return true;
    }
};

ZRVPNManager::ZRVPNManager() {
    qRegisterMetaType<ZRVPNCountryList>();
    qRegisterMetaType<ZRVPNCountryPtr>();
    // Read from the main thread for every request and every connection: after
    // the first read they come from memory (the store's items).
    platform::Keychain::keepInMemory(
        kKeychainService,
        {QStringLiteral("deviceUUID"), QStringLiteral("username"), QStringLiteral("password")});
}

ZRVPNManager::StateCallback ZRVPNManager::onConnectionStateChange() const {
    const auto callback = std::atomic_load(&m_onConnectionStateChange);
    return callback ? *callback : StateCallback();
}

void ZRVPNManager::setOnConnectionStateChange(StateCallback callback) {
    std::atomic_store(&m_onConnectionStateChange,
                      callback ? std::make_shared<StateCallback>(std::move(callback))
                               : std::shared_ptr<StateCallback>());
}

QString ZRVPNManager::clientPath() {
    return platform::Bundle::mainBundle().bundlePath() + QStringLiteral("/Contents/Resources/") +
           kClientName;
}

// ---- Server requests

void ZRVPNManager::getCountries(CountriesCompletion completion) {
    const platform::URLRequest request =
        BackendRequest::request(engineUrl(QStringLiteral("serverlist"), QString()),
                                platform::URLRequest::UseProtocolCachePolicy);
    platform::URLSession::sharedSession()->dataTask(
        request, [completion](QByteArray data, platform::URLResponse, platform::Error error) {
            ZRVPNCountryList countries;
            if (error.isNull()) {
                platform::Error parserError;
                const QJsonDocument document = platform::Json::parse(data, &parserError);
                if (document.isArray()) {
                    for (const QJsonValue& element : document.array()) {
                        if (element.isObject()) {
                            countries.append(ZRVPNCountry::initWithDictionary(
                                element.toObject().toVariantMap()));
                        }
                    }
                } else {
                    error = deserializeError(QStringLiteral("getCountries"), parserError);
                }
            }
            platform::MainQueue::async([completion, countries, error] {
                ZRVPNManager* engine = sharedManager();
                engine->setAvailableCountries(countries);
                engine->notificationAppReady();
                engine->notificationClustersLoaded(engine->availableCountries());
                if (completion) {
                    completion(countries, error);
                }
            });
        });
}

void ZRVPNManager::getCountryVPNConfig(qint64 countryID, ConfigCompletion completion) {
    log(QStringLiteral("Request getCountryVPNConfig"));
    const QUrl url = engineUrl(QStringLiteral("serverovpn"), QString::number(countryID));
    logDebug(QStringLiteral("Request getCountryVPNConfig. endpointUrl = '%1'")
                 .arg(url.toString(QUrl::FullyEncoded)));
    const platform::URLRequest request =
        BackendRequest::request(url, platform::URLRequest::UseProtocolCachePolicy);
    platform::URLSession::sharedSession()->dataTask(
        request, [completion](QByteArray data, platform::URLResponse, platform::Error error) {
            QString config;
            QString serverAddress;
            if (!error.isNull()) {
                logDebug(QStringLiteral("Request getCountryVPNConfig. failed = '%1'")
                             .arg(error.debugDescription()));
            } else {
                platform::Error parserError;
                const QJsonDocument document = platform::Json::parse(data, &parserError);
                if (document.isObject()) {
                    const QJsonObject object = document.object();
                    config = platform::Json::string(object, QStringLiteral("ovpn"));
                    if (config.isNull()) {
                        error = ErrorZRIdentity::errorForMissingKey(QStringLiteral("ovpn"));
                    }
                    serverAddress = platform::Json::string(object, QStringLiteral("serverAddress"));
                    if (serverAddress.isNull()) {
                        error =
                            ErrorZRIdentity::errorForMissingKey(QStringLiteral("serverAddress"));
                    }
                    const QJsonValue port = object.value(QStringLiteral("serverPort"));
                    if (port.isUndefined() || port.isNull()) {
                        error = ErrorZRIdentity::errorForMissingKey(QStringLiteral("serverPort"));
                    }
                } else {
                    error = deserializeError(QStringLiteral("getCountryVPNConfig"), parserError);
                }
            }
            platform::MainQueue::async([completion, config, serverAddress, error] {
                if (completion) {
                    completion(config, serverAddress, error);
                }
            });
        });
}

void ZRVPNManager::notificationAppReady() {
    log(QStringLiteral("post NT_APP_READY"));
    platform::NotificationCenter::defaultCenter()->post(NotificationAppReady);
}

void ZRVPNManager::notificationClustersLoaded(const ZRVPNCountryList& countries) {
    log(QStringLiteral("post NT_CLUSTERS_LOADED"));
    QVariantMap userInfo;
    userInfo.insert(ClustersArrayKey, QVariant::fromValue(countries));
    platform::NotificationCenter::defaultCenter()->post(NotificationClustersLoaded, userInfo);
}

// ---- Connection state

quint64 ZRVPNManager::beginNewGeneration() {
    std::lock_guard<std::mutex> lock(m_reportMutex);
    return ++m_generation;
}

void ZRVPNManager::reportStatus(int status, quint64 generation) {
    {
        std::lock_guard<std::mutex> lock(m_reportMutex);
        if (generation != m_generation.load()) {
            return;
        }
        storeStatusLocked(status);
    }
    notifyStatus(status, generation);
}

void ZRVPNManager::reportRunStatus(ClientRun& run, int status) {
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_reportMutex);
        run.lastStatus = status;
        generation = run.generation.load();
        if (generation != m_generation.load()) {
            return;
        }
        storeStatusLocked(status);
    }
    notifyStatus(status, generation);
}

void ZRVPNManager::storeStatusLocked(int status) {
    AppStorageManager::sharedManager()->storeVPNStatus(static_cast<ZRVPNStatus>(status));
    m_lastStatus.store(status);
    // Queued under the lock, so the signals keep the order of the stored states.
    QPointer<ZRVPNManager> self(this);
    platform::MainQueue::async([self, status] {
        if (self) {
            Q_EMIT self->connectionStateChanged(status);
        }
    });
}

void ZRVPNManager::notifyStatus(int status, quint64 generation) {
    // Outside the lock: a callback may itself start or stop a connection.
    const auto callback = std::atomic_load(&m_onConnectionStateChange);
    if (callback && *callback && generation == m_generation.load()) {
        (*callback)(status);
    }
}

void ZRVPNManager::handleOutput(const std::shared_ptr<ClientRun>& run, const QByteArray& chunk) {
    QString text;
    if (!ZRVPNOutputParser::decodeChunk(chunk, &text)) {
        return;
    }
    QString shown = text;
    while (shown.endsWith(QLatin1Char('\n')) || shown.endsWith(QLatin1Char('\r'))) {
        shown.chop(1);
    }
    log(QStringLiteral("Output: ") + shown);
    const QString lines = run->completedLines(text);
    const bool refusedHere = run->noteLines(lines);
    if (!run->filesRead && ZRVPNOutputParser::saysFilesRead(lines)) {
        run->filesRead = true;
        // The client holds the credentials now; they need not wait on disk
        // for the end of the run.
        removeRunFiles(*run, true);
    }
    int status = ZRVPNOutputParser::statusForOutput(text);
    if (refusedHere) {
        // A refused or failed run is a failed connect, whatever else the chunk says.
        status = ZRVPNStatusDisconnected;
    } else if (run->refused) {
        return; // after that, nothing the client says makes it connected
    }
    QString said;
    switch (status) {
    case ZRVPNStatusConnected:
        said = QStringLiteral("VPN Connected Successfully.");
        break;
    case ZRVPNStatusDisconnected:
        said = QStringLiteral("VPN Disconnected.");
        break;
    case ZRVPNStatusAuthenticationFailed:
        said = QStringLiteral("VPN Authentication Failed.");
        break;
    default:
        return;
    }
    if (status == ZRVPNStatusConnected) {
        run->connectedAtMs.store(steadyMs());
    }
    if (run->generation.load() == m_generation.load()) {
        log(said);
    }
    // A client being stopped still tells its run's state: a failed stop
    // shows that state again.
    reportRunStatus(*run, status);
}

void ZRVPNManager::handleTermination(const std::shared_ptr<ClientRun>& run,
                                     const platform::ProcessResult& result) {
    log(QStringLiteral("OpenVPN process terminated with exit code: %1").arg(result.exitCode));
    const QString text = QString::fromUtf8(result.standardOutput);
    if (!text.isEmpty()) {
        log(QStringLiteral("OpenVPN error output: ") + text);
    }
    // The last line may have come without a line end.
    run->noteLines(run->partialLine + text);
    bool current = false;
    quint64 generation = 0;
    {
        // The check and the removal are one step: a newer run's files are never taken.
        std::lock_guard<std::mutex> lock(m_reportMutex);
        run->ended = true;
        generation = run->generation.load();
        current = generation == m_generation.load();
        if (current) {
            setOpenVPNTask(0);
            // However the run ended, nothing of it stays on disk.
            removeEngineFiles(false);
        }
    }
    --m_liveClients;
    // A start may be waiting for this end.
    QPointer<ZRVPNManager> self(this);
    platform::MainQueue::async([self] {
        if (self) {
            self->startPendingIfFree();
        }
    });
    if (!current) {
        return;
    }
    if (!run->filesRead && !run->sudoLine.isNull()) {
        log(QStringLiteral("sudo refused to start the OpenVPN client: ") + run->sudoLine);
    }
    // A client that is gone cannot be connecting or connected any more.
    const int last = m_lastStatus.load();
    if (last == ZRVPNStatusConnecting || last == ZRVPNStatusConnected) {
        log(QStringLiteral("VPN Disconnected."));
        reportStatus(ZRVPNStatusDisconnected, generation);
    }
}

// ---- Start and stop

void ZRVPNManager::startVPNConnectionWithConfigContent(const QString& config,
                                                       const QString& countryName) {
    if (m_earlierRunMayBeAlive && m_stopsRunning == 0) {
        // A second client beside a run that may be up: the stop goes first,
        // and the start follows only when it has worked.
        log(QStringLiteral("A VPN run of an earlier start may still be up: it is stopped before "
                           "the start."));
        const ZRVPNCountryPtr country = currentCountry();
        stopVPNConnection();
        m_pendingStart = [this, config, countryName, country] {
            if (!currentCountry()) {
                setCurrentCountry(country);
            }
            startRun(config, countryName);
        };
        return;
    }
    if (startIsFree()) {
        startRun(config, countryName);
        return;
    }
    // Never two clients at once: the start waits for the disconnect command
    // and for the end of the earlier client (its routes and DNS go back first).
    const bool alreadyWaiting = static_cast<bool>(m_pendingStart);
    m_pendingStart = [this, config, countryName] { startRun(config, countryName); };
    if (alreadyWaiting) {
        log(QStringLiteral("A newer start takes the place of the waiting one."));
        return;
    }
    log(QStringLiteral("The start waits for the earlier OpenVPN client to end."));
    // A client that still runs for the screens (it never connected, say) is ended first.
    if (m_stopsRunning == 0 && currentRunIsRunning()) {
        endCurrentClient();
    }
    waitForEarlierClient();
}

bool ZRVPNManager::startIsFree() const {
    return m_stopsRunning == 0 && m_liveClients.load() == 0 && m_lingeringStops.isEmpty() &&
           !m_earlierRunMayBeAlive;
}

void ZRVPNManager::waitForEarlierClient() {
    // A disconnect command has a bound of its own; its end comes back here.
    if (m_stopsRunning > 0) {
        return;
    }
    const quint64 wait = ++m_startWaits;
    QTimer::singleShot(RunEndWaitMs, this, [this, wait] {
        if (wait != m_startWaits || !m_pendingStart || m_stopsRunning > 0) {
            return;
        }
        // The earlier run or the command that was to end it still exists: a
        // second client beside it would be refused, carry a second tunnel or
        // be ended by that command.
        dropPendingStart(m_lingeringStops.isEmpty()
                             ? QStringLiteral("The earlier OpenVPN client has not ended in time; "
                                              "the start is dropped.")
                             : QStringLiteral("The disconnect command has not ended in time; the "
                                              "start is dropped."));
    });
}

void ZRVPNManager::dropPendingStart(const QString& reason) {
    log(reason);
    m_pendingStart = nullptr;
    ++m_startWaits;
    // The screens leave the start's look for the state the engine is in:
    // with no client left and no run that may be up, that is disconnected.
    const bool nothingUp = m_liveClients.load() == 0 && !m_earlierRunMayBeAlive;
    reportStatus(nothingUp ? int(ZRVPNStatusDisconnected) : currentStatus(), m_generation.load());
}

void ZRVPNManager::continuePendingStart() {
    if (m_pendingStart && m_earlierRunMayBeAlive && m_stopsRunning == 0) {
        // The stop has reported the state it left.
        log(QStringLiteral("The stop did not work and a VPN run of an earlier start may still be "
                           "up; the start is dropped."));
        m_pendingStart = nullptr;
        ++m_startWaits;
        return;
    }
    startPendingIfFree();
    if (m_pendingStart) {
        waitForEarlierClient();
    }
}

void ZRVPNManager::startRun(const QString& config, const QString& countryName) {
    // A new run from here on: nothing an earlier client says or does touches
    // its state or its files.
    const quint64 generation = beginNewGeneration();
    clearTemporaryDirectory();
    const QString configPath = writeConfigToTemporaryFile(config, countryName);
    if (configPath.isNull()) {
        log(QStringLiteral("Failed to create temporary configuration file."));
        return;
    }
    const VpnCredentials credentials = AppStorageManager::sharedManager()->getVpnCredentials();
    const QString credentialsPath =
        writeCredentialsToTemporaryFileWithUsername(credentials.username, credentials.password);
    if (credentialsPath.isNull()) {
        log(QStringLiteral("Failed to create temporary credentials file."));
        clearTemporaryDirectory();
        return;
    }
    QString reason;
    const QString configured =
        ZRVPNConfigFiles::configWithCredentialsPath(config, credentialsPath, &reason);
    if (configured.isNull()) {
        log(QStringLiteral("Failed to write temporary OpenVPN config file: ") + reason);
        log(QStringLiteral("Failed to create temporary configuration file."));
        clearTemporaryDirectory();
        return;
    }
    platform::TemporaryDirectory::writeAtomically(configPath, configured.toUtf8(), 0600);

    if (!QFileInfo::exists(clientPath())) {
        log(QStringLiteral("OpenVPN executable not found."));
        // No client will read them: the credentials go at once.
        clearTemporaryDirectory();
        return;
    }
    launchClient(configPath, generation);
}

void ZRVPNManager::launchClient(const QString& configPath, quint64 generation) {
    auto run = std::make_shared<ClientRun>(generation);
    run->country = currentCountry();
    m_currentRun = run;
    QPointer<ZRVPNManager> weakSelf(this);

    reportStatus(ZRVPNStatusConnecting, generation);
    platform::ProcessOptions options;
    options.mergeChannels = true;
    // No terminal: sudo runs the client without a pseudo-terminal of its own.
    options.newSession = true;
    options.startTimeoutMs = kClientStartTimeoutMs;
    // The client runs for as long as the connection lasts; the stop ends it.
    options.finishTimeoutMs = 0;
    // Counted before the launch: its end may be handled before the launch returns.
    ++m_liveClients;
    QString reason;
    const qint64 pid = platform::ProcessRunner::runStreaming(
        kSudoPath, {QStringLiteral("-n"), clientPath(), configPath}, options,
        [weakSelf, run](const QByteArray& chunk) {
            if (weakSelf) {
                weakSelf->handleOutput(run, chunk);
            }
        },
        [weakSelf, run](const platform::ProcessResult& result) {
            if (weakSelf) {
                weakSelf->handleTermination(run, result);
            }
        },
        &reason);
    if (pid <= 0) {
        --m_liveClients;
        log(QStringLiteral("Failed to start OpenVPN with sudo: ") + reason);
        // No client runs, so the connection is not "connecting" either.
        reportStatus(ZRVPNStatusDisconnected, generation);
        clearTemporaryDirectory();
        return;
    }
    log(QStringLiteral("OpenVPN process started with sudo."));
    run->pid = pid;
    setOpenVPNTask(pid);
    std::lock_guard<std::mutex> lock(m_reportMutex);
    // A run that has ended meanwhile has cleared its files already.
    if (!run->ended && generation == m_generation.load()) {
        writePidFileLocked(pid);
    }
}

void ZRVPNManager::writePidFileLocked(qint64 pid) {
    const QString directory = platform::TemporaryDirectory::path();
    if (!directory.isNull()) {
        platform::TemporaryDirectory::writeAtomically(directory + QLatin1Char('/') +
                                                          ZRVPNConfigFiles::PidFileName,
                                                      QByteArray::number(pid), 0600);
    }
}

bool ZRVPNManager::currentRunIsRunning() {
    std::lock_guard<std::mutex> lock(m_reportMutex);
    return m_currentRun && !m_currentRun->ended &&
           m_currentRun->generation.load() == m_generation.load();
}

void ZRVPNManager::endCurrentClient() {
    log(QStringLiteral("The earlier OpenVPN client is ended before the new start."));
    // From here on the earlier client decides nothing on the screens.
    const quint64 generation = beginNewGeneration();
    signalClient(openVPNTask());
    setOpenVPNTask(0);
    runStopCommand([this, generation](const platform::ProcessResult& result, bool commandGone) {
        if (!result.succeeded() || !commandGone) {
            resumeRunAfterFailedStop(generation);
        }
        continuePendingStart();
    });
}

void ZRVPNManager::startPendingIfFree() {
    if (m_pendingStart && startIsFree()) {
        runPendingStart();
    }
}

void ZRVPNManager::runPendingStart() {
    const std::function<void()> start = std::move(m_pendingStart);
    m_pendingStart = nullptr;
    // The bound of this wait is over.
    ++m_startWaits;
    start();
}

void ZRVPNManager::signalClient(qint64 pid) {
    // The file may be left from an earlier run whose process id is now
    // another program's: only our own sudo with the client gets the signal.
    // A normal user cannot signal a sudo that runs as root; the disconnect
    // command ends the client then.
    if (pid <= 0 || !isOurClientProcess(pid)) {
        return;
    }
    if (::kill(static_cast<pid_t>(pid), SIGTERM) == 0) {
        log(QStringLiteral("Terminated previous OpenVPN process with PID %1").arg(pid));
    } else {
        log(QStringLiteral("Cannot signal the OpenVPN process with PID %1; the disconnect "
                           "command ends it")
                .arg(pid));
    }
}

quint64 ZRVPNManager::beginStop() {
    if (m_pendingStart) {
        log(QStringLiteral("The waiting start is dropped: the connection is stopped."));
        m_pendingStart = nullptr;
        ++m_startWaits;
    }
    // What a failed stop gives back when it has no run of its own to resume.
    // A second stop begins at 5 and keeps the first one's; 5 left by an
    // earlier process says nothing of its run.
    const int before = currentStatus();
    if (before != ZRVPNStatusDisconnecting) {
        m_stateBeforeStop = before;
    } else if (m_userStops == 0) {
        m_stateBeforeStop = -1;
    }
    const QString directory = platform::TemporaryDirectory::path();
    qint64 pid = 0;
    if (!directory.isNull()) {
        QFile pidFile(directory + QLatin1Char('/') + ZRVPNConfigFiles::PidFileName);
        if (pidFile.open(QIODevice::ReadOnly)) {
            pid = QString::fromUtf8(pidFile.read(64)).trimmed().toLongLong();
        }
    }
    // From here on, nothing the ending client says changes the state.
    const quint64 generation = beginNewGeneration();
    clearTemporaryDirectory();
    reportStatus(ZRVPNStatusDisconnecting, generation);
    if (pid > 0) {
        signalClient(pid);
        setOpenVPNTask(0);
    }
    setCurrentCountry(ZRVPNCountryPtr());
    if (!directory.isNull()) {
        QFile::remove(directory + QLatin1Char('/') + ZRVPNConfigFiles::StateFileName);
    }
    return generation;
}

void ZRVPNManager::logDisconnectOutcome(const platform::ProcessResult& result) {
    if (!result.finished()) {
        log(QStringLiteral("Error while executing sudo command: ") + result.error);
    } else if (result.exitCode != 0) {
        log(QStringLiteral("Failed to disconnect OpenVPN connections. Error: ") +
            QString::fromUtf8(result.standardOutput));
    } else {
        log(QStringLiteral("All OpenVPN connections have been disconnected successfully."));
    }
}

void ZRVPNManager::runStopCommand(
    std::function<void(const platform::ProcessResult&, bool commandGone)> then) {
    ++m_stopsRunning;
    QPointer<ZRVPNManager> weakSelf(this);
    platform::ProcessRunner::runAsync(
        kSudoPath, stopArguments(), disconnectOptions(),
        [weakSelf, then](const platform::ProcessResult& result) {
            logDisconnectOutcome(result);
            if (!weakSelf) {
                return;
            }
            weakSelf->awaitStopCommandEnd(result.processId, [weakSelf, then, result](bool gone) {
                if (!weakSelf) {
                    return;
                }
                --weakSelf->m_stopsRunning;
                then(result, gone);
            });
        });
}

void ZRVPNManager::awaitStopCommandEnd(qint64 session, std::function<void(bool commandGone)> done) {
    // sudo ran in a session of its own. Once sudo has ended (or was killed
    // after the time-out), whatever is left there is its command: it runs as
    // root and may ignore the signal it was passed, and would end the next
    // run when it acts late.
    if (session <= 0 || platform::ProcessSession::members(session).isEmpty()) {
        done(true);
        return;
    }
    log(QStringLiteral("The disconnect command still runs after its time-out; its end is waited "
                       "for, at most %1 s.")
            .arg(StopCommandEndWaitMs / 1000));
    auto* watch = new platform::ProcessSession(session, this);
    auto waiting = std::make_shared<bool>(true);
    connect(watch, &platform::ProcessSession::ended, this, [this, watch, waiting, done] {
        watch->deleteLater();
        if (*waiting) {
            *waiting = false;
            log(QStringLiteral("The disconnect command has ended."));
            done(true);
            return;
        }
        m_lingeringStops.removeAll(watch);
        log(QStringLiteral("The disconnect command that was left running has ended."));
        continuePendingStart();
    });
    QTimer::singleShot(StopCommandEndWaitMs, watch, [this, watch, waiting, done] {
        if (!*waiting) {
            return;
        }
        *waiting = false;
        m_lingeringStops.append(watch);
        log(QStringLiteral("The disconnect command is still there after that wait; no VPN starts "
                           "while it is."));
        done(false);
    });
    watch->watch();
}

ZRVPNManager::StopOutcome ZRVPNManager::finishStop(quint64 generation, bool succeeded) {
    if (succeeded) {
        if (m_earlierRunMayBeAlive) {
            log(QStringLiteral("The VPN run of the earlier start has ended."));
        }
        m_earlierRunMayBeAlive = false;
        reportStatus(ZRVPNStatusDisconnected, generation);
        return StopOutcome::Ended;
    }
    if (resumeRunAfterFailedStop(generation)) {
        return StopOutcome::StillRunning;
    }
    bool ownRun = false;
    bool ownRunEnded = false;
    {
        std::lock_guard<std::mutex> lock(m_reportMutex);
        ownRun = static_cast<bool>(m_currentRun);
        ownRunEnded = ownRun && m_currentRun->ended;
    }
    if (ownRun && !ownRunEnded) {
        // Something newer began meanwhile; it decides the state.
        return StopOutcome::StillRunning;
    }
    if (ownRunEnded && !m_earlierRunMayBeAlive) {
        // The run this process had has ended, and it was the user's only one.
        reportStatus(ZRVPNStatusDisconnected, generation);
        return StopOutcome::Ended;
    }
    // No run of this process's to show: one it does not hold (an earlier
    // start's) may be up, so the state is not "disconnected".
    m_earlierRunMayBeAlive = true;
    const int kept = stateOfRunLeftUp();
    log(QStringLiteral("The disconnect failed, and a VPN run of an earlier start may still be up: "
                       "the state stays %1 and no VPN starts until a disconnect has worked.")
            .arg(kept));
    reportStatus(kept, generation);
    return StopOutcome::MayBeAlive;
}

int ZRVPNManager::stateOfRunLeftUp() const {
    // A run that was connecting stays so; any other may be up.
    return m_stateBeforeStop == ZRVPNStatusConnecting ? int(ZRVPNStatusConnecting)
                                                      : int(ZRVPNStatusConnected);
}

bool ZRVPNManager::resumeRunAfterFailedStop(quint64 stopGeneration) {
    const std::shared_ptr<ClientRun> run = m_currentRun;
    if (!run) {
        return false;
    }
    quint64 generation = 0;
    int status = 0;
    {
        // One step with the client's end and its reports: either the run has
        // ended (and the stop reports that) or it is current again in the
        // state its client last gave.
        std::lock_guard<std::mutex> lock(m_reportMutex);
        if (run->ended || stopGeneration != m_generation.load()) {
            return false;
        }
        generation = ++m_generation;
        run->generation.store(generation);
        status = run->lastStatus;
        storeStatusLocked(status);
        writePidFileLocked(run->pid);
    }
    log(QStringLiteral("The OpenVPN client still runs after the failed disconnect: the "
                       "connection stays as it is."));
    setOpenVPNTask(run->pid);
    if (!currentCountry()) {
        setCurrentCountry(run->country);
    }
    notifyStatus(status, generation);
    return true;
}

platform::ProcessOptions ZRVPNManager::disconnectOptions() {
    platform::ProcessOptions options;
    options.mergeChannels = true;
    options.newSession = true;
    options.startTimeoutMs = kClientStartTimeoutMs;
    options.finishTimeoutMs = DisconnectTimeoutMs;
    options.killGraceMs = kStopKillGraceMs;
    return options;
}

QStringList ZRVPNManager::stopArguments() {
    // The client ends the caller's own run and returns once it has ended.
    return {QStringLiteral("-n"), clientPath(), QStringLiteral("--stop")};
}

void ZRVPNManager::stopVPNConnection(StopCompletion completion) {
    const quint64 generation = beginStop();
    ++m_userStops;
    runStopCommand(
        [this, generation, completion](const platform::ProcessResult& result, bool commandGone) {
            const StopOutcome outcome = finishStop(generation, result.succeeded() && commandGone);
            --m_userStops;
            m_lastStopOutcome = outcome;
            if (completion) {
                completion(outcome);
            }
            Q_EMIT stopFinished(outcome);
            continuePendingStart();
        });
}

ZRVPNManager::StopOutcome ZRVPNManager::stopVPNConnectionAndWait() {
    stopVPNConnection();
    return waitForStops();
}

ZRVPNManager::StopOutcome ZRVPNManager::waitForStops() {
    if (m_userStops == 0) {
        return m_lastStopOutcome;
    }
    QEventLoop loop;
    const QMetaObject::Connection connection =
        connect(this, &ZRVPNManager::stopFinished, &loop, [this, &loop] {
            if (m_userStops == 0) {
                loop.quit();
            }
        });
    // The stop's own bound ends it; this one only guards the wait.
    QTimer::singleShot(StopLimitMs + 5000, &loop, &QEventLoop::quit);
    loop.exec();
    disconnect(connection);
    return m_lastStopOutcome;
}

bool ZRVPNManager::settleEarlierRun(StopCompletion completion) {
    const int stored = AppStorageManager::sharedManager()->getVPNStatus();
    const bool mayBeUp = stored == ZRVPNStatusConnecting || stored == ZRVPNStatusConnected ||
                         stored == ZRVPNStatusDisconnecting;
    if (!mayBeUp || m_userStops > 0 || currentRunIsRunning()) {
        return false;
    }
    log(QStringLiteral("An earlier start left the VPN in state %1: its run is ended before "
                       "anything else.")
            .arg(stored));
    m_earlierRunMayBeAlive = true;
    // The state the engine knows is the one that start left.
    m_lastStatus.store(stored);
    stopVPNConnection(std::move(completion));
    return true;
}

int ZRVPNManager::currentStatus() const {
    const int last = m_lastStatus.load();
    return last >= 0 ? last : int(AppStorageManager::sharedManager()->getVPNStatus());
}

qint64 ZRVPNManager::connectedSeconds() const {
    const std::shared_ptr<ClientRun> run = m_currentRun;
    if (!run || run->generation.load() != m_generation.load()) {
        return 0;
    }
    const qint64 since = run->connectedAtMs.load();
    return since < 0 ? 0 : qMax<qint64>(0, (steadyMs() - since) / 1000);
}

void ZRVPNManager::keepRunStateAtExit() {
    if (currentStatus() != ZRVPNStatusDisconnecting) {
        return;
    }
    int kept = stateOfRunLeftUp();
    {
        std::lock_guard<std::mutex> lock(m_reportMutex);
        if (m_currentRun && !m_currentRun->ended) {
            kept = m_currentRun->lastStatus;
        }
    }
    log(QStringLiteral("The application ends while a disconnect runs: state %1 is kept, for the "
                       "next start to end the run.")
            .arg(kept));
    reportStatus(kept, m_generation.load());
}

bool ZRVPNManager::isOurClientProcess(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QList<QByteArray> arguments = file.readAll().split('\0');
    return arguments.size() >= 3 && arguments.at(0) == kSudoPath.toUtf8() &&
           arguments.contains(clientPath().toUtf8()) &&
           !arguments.contains(QByteArrayLiteral("--stop"));
}

// ---- Files

void ZRVPNManager::clearTemporaryDirectory() {
    removeEngineFiles(false);
}

void ZRVPNManager::removeRunFiles(const ClientRun& run, bool keepPidFile) {
    std::lock_guard<std::mutex> lock(m_reportMutex);
    if (run.generation == m_generation.load()) {
        removeEngineFiles(keepPidFile);
    }
}

void ZRVPNManager::removeEngineFiles(bool keepPidFile) {
    const QString directory = platform::TemporaryDirectory::path();
    if (directory.isNull()) {
        return;
    }
    const QStringList entries =
        QDir(directory).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        if (ZRVPNConfigFiles::isEngineFileName(name) &&
            !(keepPidFile && name == ZRVPNConfigFiles::PidFileName)) {
            QFile::remove(directory + QLatin1Char('/') + name);
        }
    }
}

QString ZRVPNManager::writeConfigToTemporaryFile(const QString& text, const QString& countryName) {
    return writeEngineFile(ZRVPNConfigFiles::configFileName(countryName), text.toUtf8(),
                           QStringLiteral("Failed to write temporary OpenVPN config file: "));
}

QString ZRVPNManager::writeCredentialsToTemporaryFileWithUsername(const QString& username,
                                                                  const QString& password) {
    return writeEngineFile(ZRVPNConfigFiles::CredentialsFileName,
                           ZRVPNConfigFiles::credentialsContent(username, password),
                           QStringLiteral("Failed to write temporary credentials file: "));
}

QString ZRVPNManager::writeEngineFile(const QString& name, const QByteArray& content,
                                      const QString& failureLine) {
    QString error;
    const QString directory = platform::TemporaryDirectory::path(&error);
    if (!directory.isNull()) {
        const QString path = directory + QLatin1Char('/') + name;
        if (platform::TemporaryDirectory::writeAtomically(path, content, 0600, &error)) {
            return path;
        }
    }
    log(failureLine + error);
    return QString();
}

// ---- Keychain

QString ZRVPNManager::retrievePasswordFromKeychain() {
    QString error;
    const QString password = platform::Keychain(kKeychainService).get(kKeychainAccount, &error);
    if (!password.isNull()) {
        log(QStringLiteral("Password successfully retrieved from Keychain."));
    } else if (error.isEmpty()) {
        log(QStringLiteral("No password found in Keychain for the given service and account."));
    } else {
        log(QStringLiteral("Failed to retrieve password from Keychain with error: ") + error);
    }
    return password;
}

void ZRVPNManager::savePasswordToKeychain(const QString& password) {
    platform::Keychain keychain(kKeychainService);
    QString error;
    const bool exists = !keychain.get(kKeychainAccount, &error).isNull();
    if (!exists) {
        if (keychain.set(kKeychainAccount, password, &error)) {
            log(QStringLiteral("Password successfully saved to Keychain."));
        } else {
            log(QStringLiteral("Failed to save password to Keychain with error: ") + error);
        }
        return;
    }
    log(QStringLiteral("Password already exists in Keychain. Updating it."));
    if (keychain.set(kKeychainAccount, password, &error)) {
        log(QStringLiteral("Password successfully updated in Keychain."));
    } else {
        log(QStringLiteral("Failed to update password in Keychain with error: ") + error);
    }
}
