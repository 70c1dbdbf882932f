#include "UpdateHelper.h"

#include "CallerDescriptors.h"
#include "CallerFileCopy.h"
#include "CallerOutput.h"
#include "Command.h"
#include "PackageRules.h"
#include "SystemLimits.h"
#include "TrustedFolder.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kKeyFile = "UpdateSigningKey.pem";
const char* const kDpkg = "/usr/bin/dpkg";
const char* const kDpkgDeb = "/usr/bin/dpkg-deb";
const char* const kDpkgQuery = "/usr/bin/dpkg-query";

void say(const std::string& line) {
    CallerOutput::line(line);
}

// The folder of this program's own executable: the bundle's resources.
std::string ownFolder() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return std::string();
    }
    const std::string path(buffer, size_t(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.find(" (deleted)") != std::string::npos) {
        return std::string();
    }
    return path.substr(0, slash);
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

} // namespace

int UpdateHelper::run(int argc, char** argv) {
    Command::ignoreCallerSignals();
    umask(077);
    if (geteuid() != 0) {
        say("must run as root, through sudo");
        return Usage;
    }
    if (argc != 3 || argv[1][0] != '/' || argv[2][0] != '/') {
        say("usage: calvenor-update /PATH/TO/PACKAGE.deb /PATH/TO/SIGNATURE");
        return Usage;
    }
    // Before the lock is taken or the caller's files are read.
    if (!checkCallerDescriptors() || !leaveCaller()) {
        return refuse();
    }
    if (chdir("/") != 0 || !Caller::fromEnvironment(m_caller, m_reason) ||
        !m_folder.open(m_reason)) {
        return refuse();
    }
    if (!copyFromCaller(argv[1], argv[2]) || !checkSignature() || !checkPackage()) {
        return refuse();
    }
    return install();
}

int UpdateHelper::readTimeoutMs() {
#ifdef CALVENOR_UPDATE_TEST_SETTINGS
    // The test build only: a test of a file system that never answers would
    // otherwise wait for the whole deadline.
    unsigned int value = 0;
    const char* text = getenv("CALVENOR_UPDATE_READ_TIMEOUT_MS");
    if (text && Caller::parseId(text, value) && value > 0 && value < unsigned(ReadTimeoutMs)) {
        return int(value);
    }
#endif
    return ReadTimeoutMs;
}

bool UpdateHelper::leaveCaller() {
    // The system's limits first: a low limit of the caller's (open files)
    // could make the move fail, a small file size or CPU time one end dpkg.
    m_reason = rootbase::SystemLimits::take();
    if (!m_reason.empty()) {
        return false;
    }
    // A caller whose control groups held this program could freeze it, and
    // so its lock and dpkg's, or kill it mid-install.
    const rootbase::ControlGroups::Verdict verdict = m_group.enter();
    switch (verdict.state) {
    case rootbase::ControlGroups::State::OutOfReach:
        return true;
    case rootbase::ControlGroups::State::NoHierarchy:
        say(verdict.reason + "; the install runs where sudo started it");
        return true;
    case rootbase::ControlGroups::State::Reachable:
        break;
    }
    m_reason = "the caller could freeze or kill it through its control groups: " + verdict.reason;
    return false;
}

bool UpdateHelper::checkCallerDescriptors() {
    // A file of the caller's FUSE file system that never answers would hold
    // this program, and everything it starts, at a write or a close for good
    // (beyond SIGKILL), its lock with it.
    const int holding = rootbase::CallerDescriptors::firstHolding();
    if (holding < 0) {
        return true;
    }
    if (holding == STDERR_FILENO) {
        CallerOutput::lose(); // not even the refusal may be written there
    }
    m_reason = "its " + rootbase::CallerDescriptors::nameOf(holding) +
               " is a file of a FUSE file system, which could hold the install";
    return false;
}

int UpdateHelper::refuse() const {
    say("refused, nothing installed: " + m_reason);
    return Refused;
}

bool UpdateHelper::copyFromCaller(const std::string& package, const std::string& signature) {
    std::string problem;
    pid_t leftBehind = 0;
    const bool signatureRead = CallerFileCopy::copy(
        m_caller, signature, MaxSignatureBytes, readTimeoutMs(),
        [this](const char* data, size_t size) {
            m_signature.append(data, size);
            return true;
        },
        problem, leftBehind);
    // A reader held by the caller's file system stays; the own group goes.
    m_group.release(leftBehind);
    if (!signatureRead) {
        m_reason = "the signature " + signature + ": " + problem;
        return false;
    }
    const rootbase::OwnedFd copy = m_folder.create(WorkFolder::PackageFile, m_reason);
    if (!copy.valid()) {
        return false;
    }
    const int fd = copy.get();
    const bool packageRead = CallerFileCopy::copy(
        m_caller, package, MaxPackageBytes, readTimeoutMs(),
        [this, fd](const char* data, size_t size) {
            m_check.add(data, size);
            return rootbase::OwnedFd::writeAll(fd, data, size);
        },
        problem, leftBehind);
    m_group.release(leftBehind);
    if (!packageRead || fsync(fd) != 0) {
        m_reason = "the package " + package + ": " + (problem.empty() ? "not written" : problem);
        return false;
    }
    return true;
}

bool UpdateHelper::checkSignature() {
    // The key of the installed bundle this program runs from, which only root
    // can change; the caller names no key.
    const std::string resources = ownFolder();
    if (resources.empty()) {
        m_reason = "the helper's own folder is unknown";
        return false;
    }
    const rootbase::OwnedFd folder = TrustedFolder::open(resources, m_reason);
    std::string key;
    if (!folder.valid() ||
        !TrustedFolder::readRootFile(folder.get(), kKeyFile, MaxKeyBytes, key, m_reason)) {
        m_reason = "no public key of the release: " + m_reason;
        return false;
    }
    return m_check.verify(key, m_signature, m_reason);
}

bool UpdateHelper::checkPackage() {
    // Only a package that carries the release's signature is read this far.
    const std::string path = WorkFolder::pathOf(WorkFolder::PackageFile);
    const Command::Result architecture =
        Command::query({kDpkg, "--print-architecture"}, QueryTimeoutMs);
    const std::string machine = firstLine(architecture.output);
    if (!architecture.exited || architecture.exitCode != 0 ||
        !PackageRules::isArchitecture(machine)) {
        m_reason = "this machine's architecture is unknown";
        return false;
    }
    const Command::Result fields = Command::query(
        {kDpkgDeb, "--field", path, "Package", "Version", "Architecture"}, QueryTimeoutMs);
    if (!fields.exited || fields.exitCode != 0) {
        m_reason = "it is no Debian package";
        return false;
    }
    const PackageRules::Fields parsed = PackageRules::parseFields(fields.output);
    m_reason = PackageRules::refusal(parsed, machine);
    if (!m_reason.empty()) {
        return false;
    }
    m_version = parsed.at("Version");

    const Command::Result installed = Command::query(
        {kDpkgQuery, "--show", "--showformat=${Status}\t${Version}", PackageRules::PackageName},
        QueryTimeoutMs);
    m_installedVersion = PackageRules::installedVersion(installed.output);
    if (!installed.exited || installed.exitCode != 0 || m_installedVersion.empty()) {
        m_reason = std::string(PackageRules::PackageName) + " is not installed";
        return false;
    }
    const Command::Result newer = Command::query(
        {kDpkg, "--compare-versions", m_version, "gt", m_installedVersion}, QueryTimeoutMs);
    if (!newer.exited || newer.exitCode != 0) {
        m_reason =
            "its version " + m_version + " is not newer than the installed " + m_installedVersion;
        return false;
    }
    return true;
}

int UpdateHelper::install() {
    const rootbase::OwnedFd log = m_folder.create(WorkFolder::LogFile, m_reason);
    if (!log.valid()) {
        return refuse();
    }
    say("installing " + std::string(PackageRules::PackageName) + " " + m_version + " over " +
        m_installedVersion);
    // No time-out: a dpkg ended half-way leaves a half-configured package.
    const int status =
        Command::runToEnd({kDpkg, "-i", WorkFolder::pathOf(WorkFolder::PackageFile)}, log.get());

    // What dpkg said, its end if it said much.
    const off_t size = lseek(log.get(), 0, SEEK_END);
    const off_t from = size > off_t(MaxLogBytes) ? size - off_t(MaxLogBytes) : 0;
    std::string output;
    if (size > 0 && lseek(log.get(), from, SEEK_SET) == from &&
        rootbase::OwnedFd::readBounded(log.get(), MaxLogBytes, output)) {
        CallerOutput::write(output.data(), output.size());
    }
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        say("installed " + std::string(PackageRules::PackageName) + " " + m_version);
        return Installed;
    }
    say("dpkg -i failed (" +
        (status >= 0 && WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                          : std::string("not started or ended by a signal")) +
        ")");
    return InstallFailed;
}
