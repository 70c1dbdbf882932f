/*
 * Controls one child process through static methods that share a single holder object. start()
 * opens the program and hands its descriptor to the holder, which the other methods then query,
 * signal or wait on.
 */
#include "OpenVpnProcess.h"

#include "OwnedChild.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

platform::OwnedChild& child() {
    static platform::OwnedChild held;
    return held;
}

} // namespace

bool OpenVpnProcess::start(const platform::Folder& folder, const QString& name,
                           const QStringList& arguments, QString* error) {
    const int program = folder.openProgram(name);
    if (program < 0) {
        if (error) {
            *error = folder.filePath(name) + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(errno));
        }
        return false;
    }
    // The result is kept in a variable so that the descriptor is closed on success and failure
    // alike.
    const bool started = child().start(program, folder.filePath(name), arguments, error);
    ::close(program);
    return started;
}

bool OpenVpnProcess::isRunning() {
    return child().isRunning();
}

qint64 OpenVpnProcess::pid() {
    return child().pid();
}

bool OpenVpnProcess::terminate() {
    return child().signal(SIGTERM);
}

bool OpenVpnProcess::waitForEnd(int timeoutMs) {
    return child().waitForEnd(timeoutMs);
}
