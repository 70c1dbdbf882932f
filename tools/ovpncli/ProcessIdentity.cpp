/*
 * Reads /proc to tell whether a recorded process is still the same running program. A process id
 * can be reused, so each check pairs it with the start time from the stat file. openPidfd() builds
 * on isLiveOvpncli(), which combines the start time, state, program path and effective user. A
 * failed read counts as no match.
 */
#include "ProcessIdentity.h"

#include "FileDescriptor.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxProcFile = 64 * 1024;

bool readProcFile(pid_t pid, const char* name, std::string* data) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd.valid() && FileDescriptor::readAll(fd.get(), kMaxProcFile, data);
}

} // namespace

ProcessIdentity ProcessIdentity::self() {
    return of(::getpid());
}

// A process that is gone or unreadable leaves pid at 0, which isLiveOvpncli() and openPidfd()
// reject at once.
ProcessIdentity ProcessIdentity::of(pid_t pid) {
    ProcessIdentity identity;
    char state = 0;
    unsigned long long start = 0;
    if (pid > 0 && readStat(pid, &state, &start)) {
        identity.pid = pid;
        identity.start = start;
    }
    return identity;
}

bool ProcessIdentity::readStat(pid_t pid, char* state, unsigned long long* start) {
    std::string stat;
    if (!readProcFile(pid, "stat", &stat))
        return false;
    // The name in parentheses may hold anything; the fields follow the last ')'.
    const size_t close = stat.rfind(')');
    // Two characters are skipped, the parenthesis and the space: in "42 (a) b) S 1" the last ')'
    // is the one before S, so the fields start at "S 1".
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Field 3 is the state, field 22 the start time.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 3)
            *state = field.empty() ? 0 : field[0];
        if (index == 22) {
            char* end = nullptr;
            *start = std::strtoull(field.c_str(), &end, 10);
            // The whole field must be digits, or the start time is not accepted.
            return end && *end == '\0';
        }
    }
    return false;
}

bool ProcessIdentity::runsAsRoot(pid_t pid) {
    std::string status;
    if (!readProcFile(pid, "status", &status))
        return false;
    const size_t at = status.find("\nUid:");
    if (at == std::string::npos)
        return false;
    // "\nUid:" is 5 characters long. With it found at 100 and the line ending at 120, this takes
    // 15 characters from 105. The second number is the effective user, so a program started by
    // user 1000 but running as 0 counts as root.
    std::istringstream fields(status.substr(at + 5, status.find('\n', at + 1) - at - 5));
    std::string real, effective;
    return fields >> real >> effective && effective == "0";
}

std::string ProcessIdentity::programOf(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return std::string();
    // readlink adds no terminating zero, so the length comes from its result.
    std::string program(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (program.size() > deleted.size() &&
        program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0)
        program.resize(program.size() - deleted.size());
    return program;
}

bool ProcessIdentity::isLiveOvpncli() const {
    if (pid <= 0)
        return false;
    char state = 0;
    unsigned long long started = 0;
    // A zombie still has its stat entry and start time, so the state has to be checked too.
    if (!readStat(pid, &state, &started) || started != start || state == 'Z' || state == 'X')
        return false;
    const std::string program = programOf(pid);
    if (program.empty() || program != programOf(::getpid()) || !runsAsRoot(pid))
        return false;
    // Still the same process after those reads: the id was not given away meanwhile.
    return readStat(pid, &state, &started) && started == start && state != 'Z' && state != 'X';
}

int ProcessIdentity::openPidfd() const {
    if (pid <= 0)
        return -1;
    // The caller owns the returned descriptor and must close it.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return -1;
    // Checked after the pidfd exists: a process that started before it was
    // opened and is the recorded one now is the one the pidfd holds.
    if (!isLiveOvpncli()) {
        ::close(fd);
        return -1;
    }
    return fd;
}
