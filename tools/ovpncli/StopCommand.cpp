/*
 * Reads the live runs under the state lock, sends SIGTERM to the caller's through pidfds, then
 * polls those until the processes have ended. The lock is held for the reading only, because an
 * ending run takes it to remove its record. A missing state folder or no matching run counts as
 * success.
 */
#include "StopCommand.h"

#include "RunRegistry.h"
#include "StateFolder.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

long long nowMs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

int StopCommand::run(uid_t caller, const std::string& parent, std::string* reason) {
    if (::geteuid() != 0) {
        *reason = "ovpncli --stop runs as root only";
        return 1;
    }
    StateFolder folder;
    std::string error;
    switch (folder.open(parent, false, &error)) {
    case StateFolder::Status::Missing:
        return 0; // no run was ever recorded since the machine started
    case StateFolder::Status::Refused:
        *reason = error;
        return 1;
    case StateFolder::Status::Open:
        break;
    }
    std::vector<RunRecord> live;
    {
        const FileDescriptor lock = folder.lock(&error);
        if (!lock.valid()) {
            *reason = error;
            return 1;
        }
        // This registry never entered, so it adds no record, but liveRuns() still drops those of
        // dead processes.
        live = RunRegistry(folder).liveRuns();
    }
    std::vector<FileDescriptor> ending;
    for (const RunRecord& record : live) {
        if (record.uid != caller)
            continue;
        FileDescriptor pidfd(record.process.openPidfd());
        if (!pidfd.valid())
            continue; // ended meanwhile
        // ESRCH means the process ended after its pidfd was opened, which is the wanted result.
        if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) != 0 &&
            errno != ESRCH) {
            *reason = "cannot signal the VPN connection";
            return 1;
        }
        ending.push_back(std::move(pidfd));
    }
    // One deadline for all: if the first run takes 7 s to end, the others have 3 s left.
    const long long deadline = nowMs() + kWaitMs;
    for (const FileDescriptor& pidfd : ending) {
        for (;;) {
            const long long left = deadline - nowMs();
            // A pidfd becomes readable when its process ends. An interrupted poll goes round again
            // with the remaining time worked out anew.
            struct pollfd end = {pidfd.get(), POLLIN, 0};
            const int ready = left > 0 ? ::poll(&end, 1, static_cast<int>(left)) : 0;
            if (ready > 0)
                break;
            if (ready < 0 && errno == EINTR)
                continue;
            *reason = "the VPN connection did not end within 10 s";
            return 1;
        }
    }
    return 0;
}
