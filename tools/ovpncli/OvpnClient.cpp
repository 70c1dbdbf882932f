#include "OvpnClient.h"

#include "Caller.h"
#include "CallerFile.h"
#include "CleanupGuard.h"
#include "ConfigCheck.h"
#include "ConsoleOutput.h"
#include "Credentials.h"
#include "ManagementSocket.h"
#include "OpenVpnProcess.h"

#include <QTimer>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

const char* const kConfigName = "client.conf";
const char* const kSocketName = "management";
constexpr qint64 kMaxCredentialsSize = 4096;
constexpr int kOutputTailLines = 8;
// A server that does not answer (UDP) counts as a failed attempt after this
// long instead of openvpn's 60 s handshake window; the configuration's own
// server-poll-timeout overrides it.
const char* const kServerPollTimeout = "10";

} // namespace

OvpnClient::OvpnClient(const Options& options, QObject* parent)
    : QObject(parent)
    , m_program(options.openVpnProgram) {
    if (!options.resolvectlProgram.isEmpty()) {
        m_dnsPaths.resolvectl = options.resolvectlProgram;
        m_dnsPaths.forceResolved = true;
    }
}

OvpnClient::~OvpnClient() {
    restoreDns();
    if (m_runs)
        m_runs->leave();
    // Never leave openvpn behind, also when the event loop ends early.
    if (m_process && m_process->running()) {
        m_process->terminate();
        if (!m_process->waitForFinished(kEndTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(kEndTimeoutMs);
        }
    }
}

int OvpnClient::start(const QString& configPath) {
    setUpDns();
    const CallerFile::Result config = CallerFile::read(configPath, ConfigCheck::kMaxConfigSize);
    if (!config.ok) {
        ConsoleOutput::printError(QStringLiteral("configuration refused: %1").arg(config.error));
        return 2;
    }
    const ConfigCheck::Result checked = ConfigCheck::check(config.data);
    CallerFile::Result credentials;
    if (checked.accepted && !checked.credentialsPath.isEmpty())
        credentials = CallerFile::read(checked.credentialsPath, kMaxCredentialsSize);
    // Both files are in memory now (or will never be read): the caller may
    // remove them at once.
    ConsoleOutput::printError(QLatin1String(kFilesRead));
    if (!checked.accepted) {
        ConsoleOutput::printError(QStringLiteral("configuration refused: %1").arg(checked.error));
        return 2;
    }
    if (!checked.credentialsPath.isEmpty()) {
        Credentials parsed;
        QString why = credentials.error;
        if (!credentials.ok || !Credentials::parse(credentials.data, &parsed, &why)) {
            ConsoleOutput::printError(QStringLiteral("credentials refused: %1").arg(why));
            return 2;
        }
        m_state.setCredentials(parsed);
    }
    int exitCode = 0;
    if (!enterRegistry(&exitCode))
        return exitCode;

    QString error;
    if (!m_folder.create(&error)) {
        ConsoleOutput::printError(error);
        return 2;
    }
    CleanupGuard::watchFolder(m_folder.path());
    if (!m_folder.writeFile(kConfigName, ConfigCheck::render(checked), &error)) {
        ConsoleOutput::printError(error);
        return 2;
    }

    // The private folder keeps everyone else away from the socket, and only
    // the openvpn we started may speak for the tunnel.
    m_management = new ManagementSocket(this);
    const auto ourOpenVpn = [this](pid_t peer) {
        return m_process && peer == m_process->processId();
    };
    if (!m_management->listen(m_folder.filePath(kSocketName), ourOpenVpn, &error)) {
        ConsoleOutput::printError(error);
        return 2;
    }
    connect(m_management, &ManagementSocket::connected, this, [this] {
        m_managementTimer->stop();
        apply(m_state.connected());
        readManagement();
    });
    connect(m_management, &ManagementSocket::readyRead, this, &OvpnClient::readManagement);

    m_process = new OpenVpnProcess(this);
    connect(m_process, &OpenVpnProcess::readyRead, this, &OvpnClient::readOpenVpnOutput);
    connect(m_process, &OpenVpnProcess::finished, this, &OvpnClient::openVpnFinished);

    m_killTimer = new QTimer(this);
    m_killTimer->setSingleShot(true);
    connect(m_killTimer, &QTimer::timeout, this, [this] { m_process->kill(); });
    m_managementTimer = new QTimer(this);
    m_managementTimer->setSingleShot(true);
    connect(m_managementTimer, &QTimer::timeout, this, [this] {
        ConsoleOutput::printError(
            QStringLiteral("openvpn did not connect to its management socket"));
        endOpenVpn();
    });

    if (!m_process->start(m_program, openVpnArguments(), m_folder.path(), &error)) {
        ConsoleOutput::printError(QStringLiteral("cannot start %1: %2").arg(m_program, error));
        // Ends the run from the event loop, as any other end of openvpn.
        QTimer::singleShot(0, this, &OvpnClient::openVpnFinished);
        return kStarted;
    }
    m_managementTimer->start(kManagementTimeoutMs);
    return kStarted;
}

// Only runs as root go on record: only they can change the machine's
// network, and only root can keep records that nobody else can change.
bool OvpnClient::enterRegistry(int* exitCode) {
    if (::geteuid() != 0)
        return true;
    std::string error;
    if (m_stateFolder.open(StateFolder::kParent, true, &error) != StateFolder::Status::Open) {
        ConsoleOutput::printError(QString::fromStdString("cannot record the run: " + error));
        *exitCode = 2;
        return false;
    }
    m_runs = std::make_unique<RunRegistry>(m_stateFolder);
    CleanupGuard::watchRecord();
    ProcessIdentity earlier;
    RunRegistry::Turn turn = m_runs->enter(Caller::current().uid, &earlier, &error);
    while (turn == RunRegistry::Turn::Wait) {
        const int pidfd = earlier.openPidfd();
        if (pidfd >= 0) {
            struct pollfd end = {pidfd, POLLIN, 0};
            int ready;
            do {
                ready = ::poll(&end, 1, kEarlierRunTimeoutMs);
            } while (ready < 0 && errno == EINTR);
            ::close(pidfd);
            if (ready == 0) {
                ConsoleOutput::printError(QStringLiteral(
                    "run refused: the previous VPN connection of this user did not end"));
                *exitCode = 1;
                return false;
            }
        }
        turn = m_runs->turn(&earlier, &error);
    }
    switch (turn) {
    case RunRegistry::Turn::Go:
        return true;
    case RunRegistry::Turn::OtherUser:
        ConsoleOutput::printError(
            QStringLiteral("run refused: another user's VPN connection is up"));
        *exitCode = 1;
        return false;
    default:
        ConsoleOutput::printError(QString::fromStdString("cannot record the run: " + error));
        *exitCode = 2;
        return false;
    }
}

QStringList OvpnClient::openVpnArguments() const {
    // Defaults before the configuration, the options ovpncli owns after it.
    QStringList arguments = {QStringLiteral("--server-poll-timeout"),
                             QLatin1String(kServerPollTimeout),
                             QStringLiteral("--config"),
                             m_folder.filePath(kConfigName),
                             QStringLiteral("--management"),
                             m_folder.filePath(kSocketName),
                             QStringLiteral("unix"),
                             QStringLiteral("--management-client"),
                             QStringLiteral("--management-query-passwords"),
                             QStringLiteral("--management-up-down"),
                             QStringLiteral("--script-security"),
                             QStringLiteral("1")};
    if (m_state.holdsAtStart())
        arguments.append(QStringLiteral("--management-hold"));
    return arguments;
}

void OvpnClient::readManagement() {
    while (m_management->canReadLine())
        apply(m_state.handleLine(m_management->readLine()));
}

void OvpnClient::readOpenVpnOutput() {
    while (m_process->canReadLine()) {
        m_outputTail.append(QString::fromUtf8(m_process->readLine()).trimmed());
        while (m_outputTail.size() > kOutputTailLines)
            m_outputTail.removeFirst();
    }
}

void OvpnClient::apply(const ManagementState::Reaction& reaction) {
    if (reaction.restoreDns)
        restoreDns();
    if (reaction.applyDns && m_dns) {
        QString error;
        if (!m_dns->apply(*reaction.applyDns, &error))
            ConsoleOutput::printError(QStringLiteral("DNS settings not applied: %1").arg(error));
    } else if (reaction.applyDns) {
        ConsoleOutput::printError(
            QStringLiteral("DNS settings not applied: ovpncli does not run as root"));
    }
    for (const char* text : reaction.texts)
        ConsoleOutput::printText(text);
    if (!reaction.diagnostic.isEmpty())
        ConsoleOutput::printError(reaction.diagnostic);
    for (const QByteArray& command : reaction.commands)
        m_management->write(command + '\n');
    if (reaction.endOpenVpn)
        endOpenVpn();
}

void OvpnClient::endOpenVpn() {
    if (!m_process || !m_process->running()) {
        openVpnFinished();
        return;
    }
    if (!m_killTimer->isActive()) {
        m_process->terminate();
        m_killTimer->start(kEndTimeoutMs);
    }
}

void OvpnClient::stop() {
    apply(m_state.stopRequested());
}

void OvpnClient::openVpnFinished() {
    if (m_done)
        return;
    m_done = true;
    m_killTimer->stop();
    m_managementTimer->stop();
    // What openvpn said last may still be on its way.
    if (m_management->accepted()) {
        while (m_management->waitForReadyRead(200))
            readManagement();
        readManagement();
    } else if (!m_state.stopping() && !m_outputTail.isEmpty()) {
        readOpenVpnOutput();
        ConsoleOutput::printError(
            QStringLiteral("openvpn ended before it could be followed; its last output:"));
        for (const QString& line : qAsConst(m_outputTail))
            ConsoleOutput::printError(QStringLiteral("openvpn: %1").arg(line));
    }
    apply(m_state.openVpnEnded());
    finish();
}

void OvpnClient::finish() {
    restoreDns();
    if (m_runs)
        m_runs->leave();
    m_management->close();
    m_folder.remove();
    emit finished(m_state.exitCode());
}

// Only root can change the system's DNS settings; whatever an earlier run
// could not put back is put back first.
void OvpnClient::setUpDns() {
    if (::geteuid() != 0)
        return;
    QString error;
    m_dnsPaths.stateFolder = PrivateFolder::stateFolder(&error);
    if (m_dnsPaths.stateFolder.isEmpty()) {
        ConsoleOutput::printError(QStringLiteral("DNS settings stay as they are: %1").arg(error));
        return;
    }
    QString message;
    SystemDns::restoreLeftover(m_dnsPaths, 0, &message);
    if (!message.isEmpty())
        ConsoleOutput::printError(message);
    CleanupGuard::watchDns(m_dnsPaths.stateFolder);
    m_dns = std::make_unique<SystemDns>(m_dnsPaths);
}

void OvpnClient::restoreDns() {
    if (!m_dns || !m_dns->applied())
        return;
    QString error;
    if (!m_dns->restore(&error))
        ConsoleOutput::printError(QStringLiteral("DNS settings: %1").arg(error));
}
