#include "OvpnClient.h"

#include "CallerFile.h"
#include "CleanupGuard.h"
#include "ConfigCheck.h"
#include "ConsoleOutput.h"
#include "Credentials.h"
#include "ManagementSocket.h"
#include "OpenVpnProcess.h"

#include <unistd.h>

namespace {

const char* const kConfigName = "client.conf";
const char* const kSocketName = "management";
constexpr size_t kOutputTailLines = 8;
constexpr int kFinalReadMs = 200;
// A server that does not answer (UDP) counts as a failed attempt after this
// long instead of openvpn's 60 s handshake window; the configuration's own
// server-poll-timeout overrides it.
const char* const kServerPollTimeout = "10";

std::string trimmedLine(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

} // namespace

OvpnClient::OvpnClient(const Options& options, EventLoop& loop)
    : m_loop(loop)
    , m_program(options.openVpnProgram)
    , m_caller(Caller::current()) {
    if (!options.resolvectlProgram.empty()) {
        m_dnsPaths.resolvectl = options.resolvectlProgram;
        m_dnsPaths.forceResolved = true;
    }
}

OvpnClient::~OvpnClient() {
    // Never leave openvpn behind, also when the loop ends early.
    if (m_process && m_process->running()) {
        m_process->terminate();
        if (!m_process->waitForFinished(kEndTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(kEndTimeoutMs);
        }
    }
    restoreDns();
    if (m_runs)
        m_runs->leave();
}

int OvpnClient::start(const std::string& configPath) {
    setUpDns();
    // On record before anything else, so that a stop finds the run from its
    // start; the verdict is told once the caller's files are read.
    ProcessIdentity earlier;
    std::string error;
    const RunRegistry::Turn turn = enterRegistry(&earlier, &error);
    int exitCode = 0;
    if (!readFiles(configPath, &exitCode))
        return exitCode;
    switch (turn) {
    case RunRegistry::Turn::Go:
        m_loop.post([this] { launch(); });
        return kStarted;
    case RunRegistry::Turn::Wait:
        m_waitTimer = m_loop.startTimer(kEarlierRunTimeoutMs, [this] {
            m_waitTimer = 0;
            refuse("the previous VPN connection of this user did not end");
        });
        waitForEarlier(earlier);
        return kStarted;
    case RunRegistry::Turn::OtherUser:
        ConsoleOutput::printError("run refused: another user's VPN connection is up");
        return 1;
    case RunRegistry::Turn::Failed:
        break;
    }
    ConsoleOutput::printError("cannot record the run: " + error);
    return 2;
}

bool OvpnClient::readFiles(const std::string& configPath, int* exitCode) {
    *exitCode = 2;
    const CallerFile::Result config =
        CallerFile::read(configPath, ConfigCheck::kMaxConfigSize, m_caller);
    if (!config.ok) {
        ConsoleOutput::printError("configuration refused: " + config.error);
        return false;
    }
    ConfigCheck::Result checked = ConfigCheck::check(config.data);
    CallerFile::Result credentials;
    if (checked.accepted && !checked.credentialsPath.empty())
        credentials = CallerFile::read(checked.credentialsPath, kMaxCredentialsSize, m_caller);
    // Both files are in memory now (or will never be read): the caller may
    // remove them at once.
    ConsoleOutput::printError(kFilesRead);
    if (!checked.accepted) {
        ConsoleOutput::printError("configuration refused: " + checked.error);
        return false;
    }
    if (!checked.credentialsPath.empty()) {
        Credentials parsed;
        std::string why = credentials.error;
        if (!credentials.ok || !Credentials::parse(credentials.data, &parsed, &why)) {
            ConsoleOutput::printError("credentials refused: " + why);
            return false;
        }
        m_state.setCredentials(parsed);
    }
    ConfigCheck::keepIPv6Inside(&checked);
    m_config = ConfigCheck::render(checked);
    return true;
}

// Only runs as root go on record: only they change the machine's network,
// and only root can keep records that nobody else can change.
RunRegistry::Turn OvpnClient::enterRegistry(ProcessIdentity* earlier, std::string* error) {
    if (::geteuid() != 0)
        return RunRegistry::Turn::Go;
    if (!m_stateFolder.isOpen()) {
        *error = "no state folder";
        return RunRegistry::Turn::Failed;
    }
    m_runs = std::make_unique<RunRegistry>(m_stateFolder);
    CleanupGuard::watchRecord();
    return m_runs->enter(m_caller.uid, earlier, error);
}

void OvpnClient::waitForEarlier(const ProcessIdentity& earlier) {
    m_earlier.reset(earlier.openPidfd());
    if (!m_earlier.valid()) {
        m_loop.post([this] { takeTurn(); }); // ended meanwhile
        return;
    }
    m_earlierWatch = m_loop.watch(m_earlier.get(), [this] {
        m_loop.unwatch(m_earlierWatch);
        m_earlierWatch = 0;
        m_earlier.reset();
        takeTurn();
    });
}

void OvpnClient::takeTurn() {
    if (m_done)
        return;
    std::string error;
    ProcessIdentity earlier;
    switch (m_runs->turn(&earlier, &error)) {
    case RunRegistry::Turn::Go:
        m_loop.stopTimer(m_waitTimer);
        m_waitTimer = 0;
        launch();
        return;
    case RunRegistry::Turn::Wait:
        waitForEarlier(earlier);
        return;
    case RunRegistry::Turn::OtherUser:
        refuse("another user's VPN connection is up");
        return;
    case RunRegistry::Turn::Failed:
        ConsoleOutput::printError("cannot record the run: " + error);
        finish();
        return;
    }
}

void OvpnClient::refuse(const std::string& why) {
    if (m_done)
        return;
    ConsoleOutput::printError("run refused: " + why);
    finish();
}

void OvpnClient::launch() {
    if (m_done || m_state.stopping())
        return;
    m_launched = true;
    std::string error;
    if (!m_folder.create(&error)) {
        setUpFailed(error);
        return;
    }
    CleanupGuard::watchFolder(m_folder.path());
    if ((m_runs && !m_runs->recordFolder(m_folder.path(), &error)) ||
        !m_folder.writeFile(kConfigName, m_config, &error)) {
        setUpFailed(error);
        return;
    }

    // The private folder keeps everyone else away from the socket, and only
    // the openvpn we started may speak for the tunnel.
    m_management = std::make_unique<ManagementSocket>(m_loop);
    m_management->setHandlers(
        [this] {
            m_loop.stopTimer(m_managementTimer);
            apply(m_state.connected());
            readManagement();
        },
        [this] { readManagement(); });
    const auto ourOpenVpn = [this](pid_t peer) {
        return m_process && peer == m_process->processId();
    };
    if (!m_management->listen(m_folder.filePath(kSocketName), ourOpenVpn, &error)) {
        setUpFailed(error);
        return;
    }

    m_process = std::make_unique<OpenVpnProcess>(m_loop);
    m_process->setHandlers([this] { readOpenVpnOutput(); }, [this] { openVpnFinished(); });
    if (!m_process->start(m_program,
                          openVpnArguments(m_folder.filePath(kConfigName),
                                           m_folder.filePath(kSocketName), m_state.holdsAtStart()),
                          m_folder.path(), &error)) {
        ConsoleOutput::printError("cannot start " + m_program + ": " + error);
        openVpnFinished();
        return;
    }
    m_managementTimer = m_loop.startTimer(kManagementTimeoutMs, [this] {
        m_managementTimer = 0;
        ConsoleOutput::printError("openvpn did not connect to its management socket");
        endOpenVpn();
    });
}

// Nothing was started: the run ends as a refused one.
void OvpnClient::setUpFailed(const std::string& error) {
    ConsoleOutput::printError(error);
    m_setUpFailed = true;
    finish();
}

std::vector<std::string> OvpnClient::openVpnArguments(const std::string& configPath,
                                                      const std::string& socketPath,
                                                      bool holdAtStart) {
    std::vector<std::string> arguments = {"--server-poll-timeout",
                                          kServerPollTimeout,
                                          "--config",
                                          configPath,
                                          "--management",
                                          socketPath,
                                          "unix",
                                          "--management-client",
                                          "--management-query-passwords",
                                          "--management-up-down",
                                          "--script-security",
                                          "1"};
    if (holdAtStart)
        arguments.push_back("--management-hold");
    return arguments;
}

void OvpnClient::readManagement() {
    while (m_management && m_management->canReadLine() && !m_done)
        apply(m_state.handleLine(m_management->readLine()));
}

void OvpnClient::readOpenVpnOutput() {
    while (m_process->canReadLine()) {
        m_outputTail.push_back(trimmedLine(m_process->readLine()));
        if (m_outputTail.size() > kOutputTailLines)
            m_outputTail.erase(m_outputTail.begin());
    }
}

void OvpnClient::apply(ManagementState::Reaction reaction) {
    if (reaction.restoreDns)
        restoreDns();
    if (reaction.applyDns) {
        // The guard that puts the machine's DNS back is out of the caller's
        // reach by now (or this run says why not).
        CleanupGuard::reportPlacement(CleanupGuard::kPlacementWaitMs);
        std::string error = "ovpncli does not run as root";
        if (!m_dns || !m_dns->apply(*reaction.applyDns, &error)) {
            // Fail closed: the tunnel is not reported up while names would
            // go elsewhere.
            ConsoleOutput::printError("DNS settings: " + error);
            ConsoleOutput::printError("run ended: DNS settings not applied");
            const ManagementState::Reaction failed = m_state.dnsFailed();
            reaction.texts.clear();
            reaction.endOpenVpn = failed.endOpenVpn;
        }
    }
    for (const char* text : reaction.texts)
        ConsoleOutput::printText(text);
    if (!reaction.diagnostic.empty())
        ConsoleOutput::printError(reaction.diagnostic);
    for (const std::string& command : reaction.commands) {
        if (m_management)
            m_management->write(command + '\n');
    }
    if (reaction.endOpenVpn)
        endOpenVpn();
}

void OvpnClient::endOpenVpn() {
    if (!m_process || !m_process->running()) {
        // Nothing runs (yet): the run ends here.
        m_loop.post([this] { openVpnFinished(); });
        return;
    }
    if (!m_killTimer) {
        m_process->terminate();
        m_killTimer = m_loop.startTimer(kEndTimeoutMs, [this] {
            m_killTimer = 0;
            m_process->kill();
        });
    }
}

void OvpnClient::stop() {
    apply(m_state.stopRequested());
}

void OvpnClient::openVpnFinished() {
    if (m_done)
        return;
    m_loop.stopTimer(m_killTimer);
    m_loop.stopTimer(m_managementTimer);
    m_killTimer = m_managementTimer = 0;
    // What openvpn said last may still be on its way.
    if (m_management && m_management->accepted()) {
        while (m_management->waitForReadyRead(kFinalReadMs))
            readManagement();
        readManagement();
    } else if (m_process && !m_state.stopping() && !m_outputTail.empty()) {
        readOpenVpnOutput();
        ConsoleOutput::printError("openvpn ended before it could be followed; its last output:");
        for (const std::string& line : m_outputTail)
            ConsoleOutput::printError("openvpn: " + line);
    }
    apply(m_state.openVpnEnded());
    finish();
}

void OvpnClient::finish() {
    if (m_done)
        return;
    m_done = true;
    CleanupGuard::reportPlacement(0);
    m_loop.stopTimer(m_waitTimer);
    if (m_earlierWatch)
        m_loop.unwatch(m_earlierWatch);
    m_earlierWatch = m_waitTimer = 0;
    restoreDns();
    if (m_management)
        m_management->close();
    m_folder.remove();
    // Off the record only once openvpn has ended and the DNS settings are back.
    if (m_runs)
        m_runs->leave();
    if (!m_onFinished)
        return;
    if (m_setUpFailed)
        m_onFinished(2);
    else if (m_launched)
        m_onFinished(m_state.exitCode());
    else
        m_onFinished(m_state.stopping() ? 0 : 1);
}

// Only root can change the system's DNS settings; whatever an earlier run
// could not put back or remove is put back and removed first.
void OvpnClient::setUpDns() {
    if (::geteuid() != 0)
        return;
    std::string error;
    if (m_stateFolder.open(StateFolder::kParent, true, &error) != StateFolder::Status::Open) {
        ConsoleOutput::printError("DNS settings stay as they are: " + error);
        return;
    }
    // What runs that were killed with their guard left behind goes first.
    RunRegistry(m_stateFolder).dropEnded();
    std::string message;
    SystemDns::restoreLeftover(m_dnsPaths, m_stateFolder, ProcessIdentity(), &message);
    if (!message.empty())
        ConsoleOutput::printError(message);
    CleanupGuard::watchDns(m_dnsPaths.resolvectl);
    m_dns = std::make_unique<SystemDns>(m_dnsPaths, m_stateFolder);
}

void OvpnClient::restoreDns() {
    if (!m_dns || !m_dns->applied())
        return;
    std::string error;
    if (!m_dns->restore(&error))
        ConsoleOutput::printError("DNS settings: " + error);
}
