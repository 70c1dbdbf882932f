#pragma once

#include "ManagementState.h"
#include "PrivateFolder.h"

#include <QObject>
#include <QStringList>

class ManagementSocket;
class OpenVpnProcess;
class QTimer;

// One run of openvpn on a checked configuration: a private copy of the
// configuration and credentials, openvpn started on it, its management
// interface followed over a Unix socket (openvpn connects to us, and only our
// own child is accepted), and the state texts printed as they happen.
class OvpnClient : public QObject {
    Q_OBJECT
public:
    explicit OvpnClient(const QString& openVpnProgram, QObject* parent = nullptr);
    ~OvpnClient() override;

    // Checks the configuration and starts openvpn. False (with an error line
    // printed) when the configuration is refused or openvpn cannot be set up;
    // nothing has been started then.
    bool start(const QString& configPath);
    void stop();

    static constexpr int kEndTimeoutMs = 10000; // SIGTERM, then SIGKILL
    static constexpr int kManagementTimeoutMs = 10000;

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

    QString m_program;
    PrivateFolder m_folder;
    ManagementState m_state;
    OpenVpnProcess* m_process = nullptr;
    ManagementSocket* m_management = nullptr;
    QTimer* m_killTimer = nullptr;
    QTimer* m_managementTimer = nullptr;
    QStringList m_outputTail; // openvpn's last lines, for a failed start
    bool m_done = false;
};
