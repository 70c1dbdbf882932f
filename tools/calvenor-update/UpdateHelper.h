#pragma once

#include "Caller.h"
#include "ControlGroups.h"
#include "SignatureCheck.h"
#include "WorkFolder.h"

#include <cstdint>
#include <string>

// calvenor-update PACKAGE SIGNATURE, run as root through sudo by a member of
// the group calvenor, who is trusted with nothing: both files are read with
// the caller's rights into the helper's root-only folder; that copy must carry
// the release's signature (checked against the public key of the root-owned
// bundle this program lies in, never a key the caller names), be the package
// calvenor-vpn of this machine's architecture and newer than the installed
// one; only then `dpkg -i` installs exactly that copy, and runs to its end.
// All of it runs out of the caller's reach: with the system's limits and in
// control groups only root may write, and never with a descriptor of the
// caller's that a file system of theirs could hold; else nothing is done.
class UpdateHelper {
public:
    enum ExitCode { Installed = 0, Refused = 1, Usage = 2, InstallFailed = 3 };

    static constexpr uint64_t MaxPackageBytes = uint64_t(1) << 30;
    static constexpr uint64_t MaxSignatureBytes = 4096;
    static constexpr size_t MaxKeyBytes = 65536;
    static constexpr size_t MaxLogBytes = 32768;
    // How long the caller's files may take to read, and each of dpkg's queries.
    static constexpr int ReadTimeoutMs = 300000;
    static constexpr int QueryTimeoutMs = 120000;

    int run(int argc, char** argv);

    // ReadTimeoutMs; in the test build CALVENOR_UPDATE_READ_TIMEOUT_MS may
    // shorten it.
    static int readTimeoutMs();

private:
    // Each step before the lock: false with m_reason set.
    bool checkCallerDescriptors();
    bool leaveCaller();
    // Each step: false with m_reason set.
    bool copyFromCaller(const std::string& package, const std::string& signature);
    bool checkSignature();
    bool checkPackage();
    int install();
    int refuse() const;

    // Left last, after the work folder's lock is released.
    rootbase::ControlGroups m_group = rootbase::ControlGroups::own("calvenor-update");
    Caller m_caller;
    WorkFolder m_folder;
    SignatureCheck m_check;
    std::string m_signature;
    std::string m_reason;
    std::string m_version;
    std::string m_installedVersion;
};
