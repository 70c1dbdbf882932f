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
#include "TemporaryDirectory.h"
#include "URLSession.h"
#include "ZRVPNClientTask.h"
#include "ZRVPNConfigFiles.h"
#include "ZRVPNOutputParser.h"
#include "ZRVPNStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <sys/types.h>

const QString ZRVPNManager::ErrorDomain = QStringLiteral("viv.uruduvuziv.avo.ios.vpn.error");
const QString ZRVPNManager::ClustersArrayKey = QStringLiteral("ZRVpnKeyClustersArray");
const QString ZRVPNManager::NotificationAppReady = QStringLiteral("NOTIFICATION_APP_READY");
const QString ZRVPNManager::NotificationClustersLoaded =
    QStringLiteral("NOTIFICATION_CLUSTERS_LOADED");
const int ZRVPNManager::DisconnectTimeoutMs = 10000;

namespace {

const QString kSudoPath = QStringLiteral("/usr/bin/sudo");
const QString kClientName = QStringLiteral("ovpncli");
// A fixed text: nothing from outside goes into this shell command.
const QString kDisconnectCommand = QStringLiteral("/usr/bin/sudo -n pkill ovpncli");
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

platform::Error deserializeError(const QString& request, const platform::Error& parserError) {
    return platform::Error::withDescription(
        ZRVPNManager::ErrorDomain, -1,
        QStringLiteral("Deserialize response body failed for request '%1'.").arg(request),
        parserError);
}

} // namespace

ZRVPNManager* ZRVPNManager::sharedManager() {
    static ZRVPNManager* instance = new ZRVPNManager();
    return instance;
}

ZRVPNManager::ZRVPNManager() {
    qRegisterMetaType<ZRVPNCountryList>();
    qRegisterMetaType<ZRVPNCountryPtr>();
    m_outputThread = new QThread();
    m_outputThread->setObjectName(QStringLiteral("ZRVPNManager.output"));
    m_outputThread->start();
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

void ZRVPNManager::reportStatus(int status) {
    AppStorageManager::sharedManager()->storeVPNStatus(static_cast<ZRVPNStatus>(status));
    m_lastStatus.store(status);
    const auto callback = std::atomic_load(&m_onConnectionStateChange);
    if (callback && *callback) {
        (*callback)(status);
    }
}

void ZRVPNManager::handleOutput(const QByteArray& chunk) {
    QString text;
    if (!ZRVPNOutputParser::decodeChunk(chunk, &text)) {
        return;
    }
    QString shown = text;
    while (shown.endsWith(QLatin1Char('\n')) || shown.endsWith(QLatin1Char('\r'))) {
        shown.chop(1);
    }
    log(QStringLiteral("Output: ") + shown);
    const int status = ZRVPNOutputParser::statusForOutput(text);
    switch (status) {
    case ZRVPNStatusConnected:
        log(QStringLiteral("VPN Connected Successfully."));
        break;
    case ZRVPNStatusDisconnected:
        log(QStringLiteral("VPN Disconnected."));
        break;
    case ZRVPNStatusAuthenticationFailed:
        log(QStringLiteral("VPN Authentication Failed."));
        break;
    default:
        return;
    }
    reportStatus(status);
}

void ZRVPNManager::handleTermination(quint64 generation, int exitCode, const QByteArray& unread) {
    log(QStringLiteral("OpenVPN process terminated with exit code: %1").arg(exitCode));
    const QString text = QString::fromUtf8(unread);
    if (!text.isEmpty()) {
        log(QStringLiteral("OpenVPN error output: ") + text);
    }
    setOpenVPNTask(nullptr);
    // A client that is gone cannot be connecting or connected any more.
    const int last = m_lastStatus.load();
    if (generation == m_generation.load() &&
        (last == ZRVPNStatusConnecting || last == ZRVPNStatusConnected)) {
        log(QStringLiteral("VPN Disconnected."));
        reportStatus(ZRVPNStatusDisconnected);
    }
}

// ---- Start and stop

void ZRVPNManager::startVPNConnectionWithConfigContent(const QString& config,
                                                       const QString& countryName) {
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
        return;
    }
    platform::TemporaryDirectory::writeAtomically(
        configPath, ZRVPNConfigFiles::configWithCredentialsPath(config, credentialsPath).toUtf8(),
        0600);

    const QString client = clientPath();
    if (!QFileInfo::exists(client)) {
        log(QStringLiteral("OpenVPN executable not found."));
        return;
    }

    const quint64 generation = ++m_generation;
    QPointer<ZRVPNManager> weakSelf(this);
    auto* task = new ZRVPNClientTask(
        kSudoPath, {QStringLiteral("-n"), client, configPath},
        [weakSelf](const QByteArray& chunk) {
            if (weakSelf) {
                weakSelf->handleOutput(chunk);
            }
        },
        [weakSelf, generation](int exitCode, const QByteArray& unread) {
            if (weakSelf) {
                weakSelf->handleTermination(generation, exitCode, unread);
            }
        });

    reportStatus(ZRVPNStatusConnecting);
    QString reason;
    const qint64 pid = ZRVPNClientTask::launch(task, m_outputThread, &reason);
    if (pid <= 0) {
        log(QStringLiteral("Failed to start OpenVPN with sudo: ") + reason);
        // No client runs, so the connection is not "connecting" either.
        reportStatus(ZRVPNStatusDisconnected);
        return;
    }
    log(QStringLiteral("OpenVPN process started with sudo."));
    const QString directory = platform::TemporaryDirectory::path();
    if (!directory.isNull()) {
        platform::TemporaryDirectory::writeAtomically(directory + QLatin1Char('/') +
                                                          ZRVPNConfigFiles::PidFileName,
                                                      QByteArray::number(pid), 0600);
    }
}

void ZRVPNManager::stopVPNConnection() {
    const QString directory = platform::TemporaryDirectory::path();
    qint64 pid = 0;
    if (!directory.isNull()) {
        QFile pidFile(directory + QLatin1Char('/') + ZRVPNConfigFiles::PidFileName);
        if (pidFile.open(QIODevice::ReadOnly)) {
            pid = QString::fromUtf8(pidFile.read(64)).trimmed().toLongLong();
        }
    }
    clearTemporaryDirectory();
    reportStatus(ZRVPNStatusDisconnecting);
    if (pid > 0) {
        // The file may be left from an earlier run whose process id is now
        // another program's: only our own sudo with the client gets the signal.
        if (isOurClientProcess(pid)) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            log(QStringLiteral("Terminated previous OpenVPN process with PID %1").arg(pid));
        }
        setOpenVPNTask(nullptr);
    }
    setCurrentCountry(ZRVPNCountryPtr());
    if (!directory.isNull()) {
        QFile::remove(directory + QLatin1Char('/') + ZRVPNConfigFiles::StateFileName);
    }
    disconnectAllVPNConnections();
}

void ZRVPNManager::disconnectAllVPNConnections() {
    QProcess process;
    process.setProgram(QStringLiteral("/bin/bash"));
    process.setArguments({QStringLiteral("-c"), kDisconnectCommand});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(DisconnectTimeoutMs)) {
        log(QStringLiteral("Error while executing sudo command: ") + process.errorString());
    } else if (!process.waitForFinished(DisconnectTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        log(QStringLiteral("Error while executing sudo command: no end after %1 ms")
                .arg(DisconnectTimeoutMs));
    } else {
        const QString output = QString::fromUtf8(process.readAll());
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            log(QStringLiteral("Failed to disconnect OpenVPN connections. Error: ") + output);
        } else {
            log(QStringLiteral("All OpenVPN connections have been disconnected successfully."));
        }
    }
    reportStatus(ZRVPNStatusDisconnected);
}

bool ZRVPNManager::isOurClientProcess(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QList<QByteArray> arguments = file.readAll().split('\0');
    return arguments.size() >= 3 && arguments.at(0) == kSudoPath.toUtf8() &&
           arguments.contains(clientPath().toUtf8());
}

// ---- Files

void ZRVPNManager::clearTemporaryDirectory() {
    const QString directory = platform::TemporaryDirectory::path();
    if (directory.isNull()) {
        return;
    }
    const QStringList entries =
        QDir(directory).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        if (ZRVPNConfigFiles::isEngineFileName(name)) {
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
