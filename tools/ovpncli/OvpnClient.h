#pragma once

#include "ManagementState.h"
#include "PrivateFolder.h"
#include "RunRegistry.h"
#include "StateFolder.h"
#include "SystemDns.h"

#include <QObject>
#include <QStringList>

#include <memory>

class ManagementSocket;
class OpenVpnProcess;
class QTimer;

// One run of openvpn on a checked configuration: a private copy of the
// configuration, openvpn started on it, its management interface followed
// over a Unix socket (openvpn connects to us, and only our own child is
// accepted; the credentials go to openvpn that way, never into a file of
// ours), the VPN's DNS settings applied while the tunnel is up, and the state
// texts printed as they happen.
class OvpnClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString openVpnProgram = QStringLiteral("/usr/sbin/openvpn");
        // Empty: the system's resolvectl, used only where systemd-resolved
        // manages the system's DNS; otherwise that program, always.
        QString resolvectlProgram;
    };

    // Printed once the caller's files are read: they may go from then on.
    static constexpr const char* kFilesRead = "files read";

    explicit OvpnClient(const Options& options, QObject* parent = nullptr);
    ~OvpnClient() override;

    static constexpr int kStarted = -1;
    // Checks the configuration and starts openvpn: kStarted, or the exit
    // code (with an error line printed) when the configuration is refused,
    // the run may not start or openvpn cannot be set up; nothing has been
    // started then.
    int start(const QString& configPath);
    void stop();

    static constexpr int kEndTimeoutMs = 10000; // SIGTERM, then SIGKILL
    static constexpr int kManagementTimeoutMs = 10000;
    // How long a new run waits for the same user's earlier run to end.
    static constexpr int kEarlierRunTimeoutMs = 15000;

signals:
    void finished(int exitCode);

private:
    QStringList openVpnArguments() const;
    void readManagement();
    void readOpenVpnOutput();
    void openVpnFinished();
    void apply(const ManagementState::Reaction& reaction);
    void endOpenVpn();
    void finish();
    void setUpDns();
    void restoreDns();
    bool enterRegistry(int* exitCode);

    QString m_program;
    SystemDns::Paths m_dnsPaths;
    std::unique_ptr<SystemDns> m_dns;
    PrivateFolder m_folder;
    ManagementState m_state;
    StateFolder m_stateFolder;
    std::unique_ptr<RunRegistry> m_runs;
    OpenVpnProcess* m_process = nullptr;
    ManagementSocket* m_management = nullptr;
    QTimer* m_killTimer = nullptr;
    QTimer* m_managementTimer = nullptr;
    QStringList m_outputTail; // openvpn's last lines, for a failed start
    bool m_done = false;
};
