#include "OpenVpnProcess.h"

#include "openvpn_manager.h"
#include "paths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int kHeadBytes = 256;
constexpr int kEndPollMs = 50;

// The file behind a path, links resolved; the path itself when it is gone.
QString realPath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

OpenVpnProcess::Identity ourIdentity() {
    QFile file(paths::OPENVPN_FILE);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(kHeadBytes) : QByteArray();
    return OpenVpnProcess::identify(paths::OPENVPN_FILE, head);
}

bool isOurUsersProcess(const ProcessRecord& process) {
    return process.realUid == ::geteuid();
}

} // namespace

OpenVpnProcess::Identity OpenVpnProcess::identify(const QString& program, const QByteArray& head) {
    Identity identity;
    if (program.isEmpty()) {
        return identity;
    }
    // The kernel names the executable by its real path.
    identity.executable = realPath(program);
    if (head.startsWith("#!")) {
        const QByteArray line = head.mid(2).split('\n').value(0).trimmed();
        const int blank = line.indexOf(' ');
        const QByteArray interpreter = blank < 0 ? line : line.left(blank);
        if (!interpreter.isEmpty()) {
            identity.interpreter = realPath(QFile::decodeName(interpreter));
            identity.scriptIndex = blank < 0 ? 1 : 2;
        }
    }
    return identity;
}

bool OpenVpnProcess::runsProgram(const ProcessRecord& process, const Identity& identity) {
    if (identity.executable.isEmpty() || process.program.isEmpty()) {
        return false;
    }
    if (process.program == identity.executable) {
        return true;
    }
    return !identity.interpreter.isEmpty() && process.program == identity.interpreter &&
           process.arguments.size() > identity.scriptIndex &&
           realPath(process.arguments.at(identity.scriptIndex)) == identity.executable;
}

bool OpenVpnProcess::runsProgram(const ProcessRecord& process, const QString& program,
                                 const QByteArray& head) {
    return runsProgram(process, identify(program, head));
}

bool OpenVpnProcess::namesPidFile(const QStringList& arguments, const QString& pidFile) {
    const int at = arguments.indexOf(QStringLiteral("--writepid"));
    return !pidFile.isEmpty() && at >= 0 && arguments.value(at + 1) == pidFile;
}

bool OpenVpnProcess::isOurs(qint64 pid) {
    const std::optional<ProcessRecord> process = ProcessTable::read(pid, true);
    return process && isOurUsersProcess(*process) && runsProgram(*process, ourIdentity());
}

qint64 OpenVpnProcess::findStartedWithPidFile() {
    const QString pidFile = paths::OPENVPN_PID_FILE;
    const Identity identity = ourIdentity();
    if (identity.executable.isEmpty() || pidFile.isEmpty()) {
        return 0;
    }
    for (const qint64 pid : ProcessTable::pids()) {
        if (pid == ::getpid()) {
            continue;
        }
        // The executable first: one system call rules out nearly every process.
        const QString executable = ProcessTable::executable(pid);
        if (executable.isEmpty() ||
            (executable != identity.executable && executable != identity.interpreter)) {
            continue;
        }
        const std::optional<ProcessRecord> process = ProcessTable::read(pid, true);
        if (process && isOurUsersProcess(*process) && runsProgram(*process, identity) &&
            namesPidFile(process->arguments, pidFile)) {
            return pid;
        }
    }
    return 0;
}

qint64 OpenVpnProcess::find() {
    const qint64 pid = qint64(openvpn_manager::pidFromFile());
    if (pid > 0 && isOurs(pid)) {
        return pid;
    }
    return findStartedWithPidFile();
}

bool OpenVpnProcess::terminate() {
    const qint64 pid = find();
    return pid > 0 && ::kill(pid_t(pid), SIGTERM) == 0;
}

bool OpenVpnProcess::waitForEnd(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (find() > 0) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(kEndPollMs);
    }
    return true;
}
