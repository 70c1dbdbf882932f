#include "OpenVpnProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

OpenVpnProcess::OpenVpnProcess(QObject* parent)
    : QProcess(parent)
    , m_parentPid(::getpid()) {}

// Runs in the child between fork and exec: async-signal-safe calls only.
void OpenVpnProcess::setupChildProcess() {
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        ::_exit(127);
    // The parent may have died before the line above took effect.
    if (::getppid() != m_parentPid)
        ::_exit(127);
}
