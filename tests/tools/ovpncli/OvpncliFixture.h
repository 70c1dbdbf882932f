#pragma once

// Shared pieces of the whole-program runs of ovpncli: process checks from
// /proc and a real openvpn server (tests/support/openvpn-test-server).
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace ovpnclitest {

inline const QString kOvpncli = QStringLiteral(VPN_BUNDLE_DIR "/Contents/Resources/ovpncli");
inline const QString kSupport = QStringLiteral(VPN_SOURCE_DIR "/tests/support");
inline const QString kFakeOpenVpn =
    QStringLiteral(VPN_SOURCE_DIR "/tests/tools/ovpncli/fake-openvpn");
inline const QByteArray kUser = "alice";
inline const QByteArray kPassword = "s3cret-Pw";
inline constexpr int kWaitMs = 30000;

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The state of a process from /proc; a zombie counts as ended.
inline bool alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) != "Z";
}

// Field 22 of /proc/PID/stat: when the process started, in clock ticks.
inline QByteArray startTimeOf(qint64 pid) {
    const QByteArray line = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(19);
}

// "ovpncli --stop" as root, for the caller named by sudoUid (empty: root
// itself); its exit code and its standard error in *errors.
inline int runStop(const QByteArray& sudoUid, QByteArray* errors = nullptr) {
    QProcess stop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("SUDO_UID");
    env.remove("SUDO_GID");
    if (!sudoUid.isEmpty()) {
        env.insert("SUDO_UID", sudoUid);
        env.insert("SUDO_GID", sudoUid);
    }
    stop.setProcessEnvironment(env);
    stop.start(kOvpncli, {"--stop"});
    // It waits at most 10 s for the runs it ends.
    if (!stop.waitForFinished(kWaitMs)) {
        stop.kill();
        stop.waitForFinished(kWaitMs);
        return -1;
    }
    if (errors)
        *errors = stop.readAllStandardError();
    return stop.exitStatus() == QProcess::NormalExit ? stop.exitCode() : -1;
}

inline bool waitUntilEnded(qint64 pid) {
    QDeadlineTimer deadline(kWaitMs);
    while (alive(pid) && !deadline.hasExpired())
        QThread::msleep(20);
    return !alive(pid);
}

// The live children of a process, its cleanup guard ("ovpncli-guard") aside.
inline QList<qint64> childrenOf(qint64 parent) {
    QList<qint64> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!ok || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const bool guard = line.contains("(ovpncli-guard)");
        if (fields.value(1).toLongLong() == parent && alive(pid) && !guard)
            children << pid;
    }
    return children;
}

// Every live process whose program name holds "openvpn".
inline QList<qint64> openVpnProcesses() {
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray program = cmdline.readAll().split('\0').value(0);
        if (program.mid(program.lastIndexOf('/') + 1).contains("openvpn") &&
            alive(entry.toLongLong()))
            found << entry.toLongLong();
    }
    return found;
}

inline QStringList privateFolders() {
    return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).entryList({"ovpncli.*"}, QDir::Dirs);
}

inline bool waitForOutput(QProcess& process, QByteArray* collected, const QByteArray& text,
                          int count = 1) {
    QDeadlineTimer deadline(kWaitMs);
    while (collected->count(text) < count && !deadline.hasExpired()) {
        process.waitForReadyRead(100);
        *collected += process.readAllStandardOutput();
        if (process.state() == QProcess::NotRunning) {
            *collected += process.readAllStandardOutput();
            break;
        }
    }
    return collected->count(text) >= count;
}

// Asks ovpncli to stop as the engine does (SIGTERM) and collects the rest of
// its output; false when it did not end.
inline bool stopWithSigterm(QProcess& ovpncli, QByteArray* output) {
    ::kill(static_cast<pid_t>(ovpncli.processId()), SIGTERM);
    const bool ended = ovpncli.waitForFinished(kWaitMs);
    *output += ovpncli.readAllStandardOutput();
    return ended;
}

// A real openvpn server; the test environment gives it a tun device.
class TestServer {
public:
    // extra: openvpn options of the server, e.g. what it pushes.
    bool start(const QString& dir, const QString& pki, int port, const QString& proto, int net,
               const QStringList& extra = {}) {
        QDir().mkpath(dir);
        QFile accounts(dir + "/accounts");
        if (!accounts.open(QIODevice::WriteOnly))
            return false;
        accounts.write(kUser + '\t' + kPassword + '\n');
        accounts.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{"--dir",      dir + "/server",
                         "--port",     QString::number(port),
                         "--proto",    proto,
                         "--accounts", dir + "/accounts",
                         "--net",      QStringLiteral("10.8.%1.0").arg(net),
                         "--pki",      pki};
        args << "--" << extra;
        // A stopped UDP server tells its clients at once.
        if (proto == "udp")
            args << "--explicit-exit-notify"
                 << "1";
        m_process.start(kSupport + "/openvpn-test-server", args);
        QByteArray log;
        if (waitForOutput(m_process, &log, "Initialization Sequence Completed"))
            return true;
        qWarning("openvpn-test-server did not start:\n%s", log.constData());
        return false;
    }
    qint64 pid() const { return m_process.processId(); }
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(kWaitMs))
            m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }
    ~TestServer() { stop(); }

private:
    QProcess m_process;
};

} // namespace ovpnclitest
