#pragma once

#include "Caller.h"
#include "EventLoop.h"
#include "FileDescriptor.h"
#include "ManagementState.h"
#include "PrivateFolder.h"
#include "RunRegistry.h"
#include "StateFolder.h"
#include "SystemDns.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ManagementSocket;
class OpenVpnProcess;

// One run of openvpn on a checked configuration: the caller's files read
// with the caller's rights, the run put on record (one tunnel per machine),
// a private copy of the configuration, openvpn started on it, its management
// interface followed over a Unix socket (openvpn connects to us, and only our
// own child is accepted; the credentials go to openvpn that way, never into a
// file of ours), the VPN's DNS settings applied while openvpn runs, and the
// state texts printed as they happen.
class OvpnClient {
public:
    struct Options {
        std::string openVpnProgram = "/usr/sbin/openvpn";
        // Empty: the system's resolvectl, used only where systemd-resolved
        // manages the system's DNS; otherwise that program, always.
        std::string resolvectlProgram;
    };

    // Printed once the caller's files are read: they may go from then on.
    static constexpr const char* kFilesRead = "files read";
    static constexpr int kStarted = -1;
    static constexpr int kEndTimeoutMs = 10000; // SIGTERM, then SIGKILL
    static constexpr int kManagementTimeoutMs = 10000;
    // How long a new run waits for the same user's earlier run to end.
    static constexpr int kEarlierRunTimeoutMs = 15000;
    static constexpr size_t kMaxCredentialsSize = 4096;

    OvpnClient(const Options& options, EventLoop& loop);
    ~OvpnClient();
    OvpnClient(const OvpnClient&) = delete;
    OvpnClient& operator=(const OvpnClient&) = delete;

    // Called once with the exit code when the run has ended.
    void setFinishedHandler(std::function<void(int)> handler) { m_onFinished = std::move(handler); }
    // Reads and checks the configuration and starts the run: kStarted, or
    // the exit code (with an error line printed) when nothing was started.
    int start(const std::string& configPath);
    void stop();

    // How openvpn is started on the rendered configuration: defaults before
    // it, the options ovpncli owns (the management interface on socketPath)
    // after it; holdAtStart keeps openvpn waiting until it is released.
    static std::vector<std::string> openVpnArguments(const std::string& configPath,
                                                     const std::string& socketPath,
                                                     bool holdAtStart);

private:
    bool readFiles(const std::string& configPath, int* exitCode);
    RunRegistry::Turn enterRegistry(ProcessIdentity* earlier, std::string* error);
    void takeTurn();
    void waitForEarlier(const ProcessIdentity& earlier);
    void refuse(const std::string& why);
    void launch();
    void setUpFailed(const std::string& error);
    void readManagement();
    void readOpenVpnOutput();
    void openVpnFinished();
    void apply(ManagementState::Reaction reaction);
    void endOpenVpn();
    void finish();
    void setUpDns();
    void restoreDns();

    EventLoop& m_loop;
    std::string m_program;
    std::function<void(int)> m_onFinished;
    Caller m_caller;
    SystemDns::Paths m_dnsPaths;
    StateFolder m_stateFolder;
    std::unique_ptr<SystemDns> m_dns;
    std::unique_ptr<RunRegistry> m_runs;
    std::string m_config; // the rendered configuration
    PrivateFolder m_folder;
    ManagementState m_state;
    std::unique_ptr<OpenVpnProcess> m_process;
    std::unique_ptr<ManagementSocket> m_management;
    FileDescriptor m_earlier; // pidfd of the run this one waits for
    int m_earlierWatch = 0;
    int m_waitTimer = 0;
    int m_killTimer = 0;
    int m_managementTimer = 0;
    std::vector<std::string> m_outputTail; // openvpn's last lines, for a failed start
    bool m_launched = false;
    bool m_setUpFailed = false;
    bool m_done = false;
};
