/*
 * Prepares a program folder, starts the launcher from it and makes sure that no launcher, service
 * or OpenVPN client outlives the test. runInWorld() replaces the test program with the world
 * script, and setUp() refuses to go on unless that world's environment is present. setUp() comes
 * before startLauncher(), which by default runs the copy made there. Stopping asks through the
 * launcher's standard input first and then kills by process name, found by scanning /proc.
 */
#include "BackendTestRig.h"

#include "ZmrTestClient.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

QString BackendTestRig::user() {
    return qEnvironmentVariable("ZMR_WORLD_USER");
}

QString BackendTestRig::password() {
    return qEnvironmentVariable("ZMR_WORLD_PASSWORD");
}

namespace {

// Truncating lets a program folder that is used again be refilled; the permissions are set
// outright because the umask would otherwise shape those of a new file.
bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(bytes);
    file.close();
    return file.setPermissions(permissions);
}

QStringList commandLine(const QString& pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList arguments;
    // The kernel ends each argument with a null byte, so the split leaves an empty last piece.
    // Dropping empty pieces also drops arguments that are really empty. A process that has gone
    // gives an empty list.
    for (const QByteArray& piece : file.readAll().split('\0')) {
        if (!piece.isEmpty()) {
            arguments.append(QString::fromLocal8Bit(piece));
        }
    }
    return arguments;
}

} // namespace

// Returns only when execv fails, with 127 as a shell does for a command it cannot run. The
// arguments {"test", "-v"} become {script, "test", "-v", null}, so the script receives this
// program's own path first.
int BackendTestRig::runInWorld(int argc, char* argv[]) {
    const QByteArray world = VPN_SOURCE_DIR "/tests/system/backend/backend-test-world";
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>(world.constData()));
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    // execv finds the end of the list by this null pointer.
    arguments.push_back(nullptr);
    ::execv(world.constData(), arguments.data());
    std::perror("backend-test-world");
    return 127;
}

BackendTestRig::BackendTestRig() = default;

BackendTestRig::~BackendTestRig() {
    stopLauncher();
}

QString BackendTestRig::dataDir() const {
    return QStringLiteral("/run/corvashelm");
}

bool BackendTestRig::setUp(const QString& programFolder) {
    const QString world = qEnvironmentVariable("ZMR_WORLD_DIR");
    if (world.isEmpty()) {
        m_error = "runs only inside tests/system/backend/backend-test-world";
        return false;
    }
    if (!m_base.isValid()) {
        m_error = "no temporary folder";
        return false;
    }
    // Passing folders makes findExecutable search only those and not PATH.
    const QString openvpn = QStandardPaths::findExecutable("openvpn", {"/usr/sbin", "/sbin"});
    if (openvpn.isEmpty()) {
        m_error = "openvpn is not installed";
        return false;
    }
    ::chmod(QFile::encodeName(m_base.path()).constData(), 0755);
    // A folder under m_base disappears with the rig, as QTemporaryDir deletes its own; one passed
    // in by the caller stays.
    m_appDir = programFolder.isEmpty() ? m_base.path() + "/Resources" : programFolder;
    // The umask can narrow what mkpath creates, so the mode is set again below to let other users
    // enter.
    QDir().mkpath(m_appDir + "/tun.kext");
    ::chmod(QFile::encodeName(m_appDir).constData(), 0755);
    // These two sets are modes 0755 and 0644.
    const auto exe = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const auto readable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QFile ca(world + "/pki/ca.crt");
    // The scripts only exit with 0, so running them reports success and changes nothing on the
    // machine.
    if (!ca.open(QIODevice::ReadOnly) ||
        !writeFile(m_appDir + "/cachain.pem", ca.readAll(), readable) ||
        !writeFile(m_appDir + "/vpn-up-mac.sh", "#!/bin/sh\nexit 0\n", exe) ||
        !writeFile(m_appDir + "/vpn-down-mac.sh", "#!/bin/sh\nexit 0\n", exe)) {
        m_error = "cannot fill the program folder";
        return false;
    }
    // Copies, root's: the service runs only regular files of its own folder.
    const QString resources = QStringLiteral(VPN_BUNDLE_DIR "/Contents/Resources/");
    const QList<QPair<QString, QString>> programs{{resources + "quillonboot", "quillonboot"},
                                                  {resources + "corvashelm", "corvashelm"},
                                                  {openvpn, "openvpn"}};
    for (const auto& program : programs) {
        const QString copy = m_appDir + "/" + program.second;
        // QFile::copy does not overwrite, so a copy left from an earlier setUp() in the same
        // folder must go first. Removing a file that is not there fails without harm.
        QFile::remove(copy);
        if (!QFile::copy(program.first, copy) || !QFile::setPermissions(copy, exe)) {
            m_error = "cannot copy " + program.first;
            return false;
        }
    }
    return true;
}

// Replacing m_launcher destroys an earlier QProcess, which kills its process if it still runs.
// True means only that the first program started, which is the runAs command when one is given; it
// does not show that the service accepts connections yet.
bool BackendTestRig::startLauncher(const QStringList& runAs, const QString& launcher) {
    m_launcher = std::make_unique<QProcess>();
    m_launcher->setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList command = runAs;
    command << (launcher.isEmpty() ? m_appDir + "/quillonboot" : launcher);
    // With runAs {"setpriv", "--reuid=5"} the program is setpriv and the launcher's path becomes
    // its last argument; with an empty runAs the launcher itself is the program.
    const QString program = command.takeFirst();
    m_launcher->start(program, command);
    return m_launcher->waitForStarted(10000);
}

// The bytes go out as given, so the caller supplies the newline; without a launcher nothing
// happens.
void BackendTestRig::writeLauncherInput(const QByteArray& bytes) {
    if (m_launcher) {
        m_launcher->write(bytes);
        m_launcher->waitForBytesWritten(2000);
    }
}

bool BackendTestRig::waitLauncherFinished(int timeoutMs) {
    // The state is checked first because waitForFinished returns false for a process that has
    // already ended.
    return !m_launcher || m_launcher->state() == QProcess::NotRunning ||
           m_launcher->waitForFinished(timeoutMs);
}

void BackendTestRig::stopLauncher() {
    if (!m_launcher) {
        return;
    }
    if (m_launcher->state() != QProcess::NotRunning) {
        writeLauncherInput("quit\n");
        if (!m_launcher->waitForFinished(15000)) {
            // Killing m_launcher reaches only the process started here, so the service is found by
            // name and killed separately.
            for (qint64 pid : processesNamed("corvashelm")) {
                ::kill(pid_t(pid), SIGKILL);
            }
            m_launcher->kill();
            m_launcher->waitForFinished(5000);
        }
    }
    m_launcher.reset();
    // Clients are looked for even after a clean quit, since they are processes of their own and
    // may need time to end.
    if (!waitNoOpenVpnClient(15000)) {
        for (qint64 pid : openVpnClients()) {
            ::kill(pid_t(pid), SIGKILL);
        }
    }
}

QList<qint64> BackendTestRig::processesNamed(const QString& name) {
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) {
            continue;
        }
        const QStringList arguments = commandLine(entry);
        // Compares the file name of the first argument, so "/tmp/x/openvpn" matches "openvpn". A
        // script started through an interpreter is listed under the interpreter's name.
        if (!arguments.isEmpty() && QFileInfo(arguments.first()).fileName() == name) {
            found.append(pid);
        }
    }
    return found;
}

QList<qint64> BackendTestRig::openVpnClients() {
    QList<qint64> found;
    for (qint64 pid : processesNamed("openvpn")) {
        // The test server is an openvpn process too; only a whole argument "--client" marks a
        // client.
        if (commandLine(QString::number(pid)).contains("--client")) {
            found.append(pid);
        }
    }
    return found;
}

bool BackendTestRig::waitNoOpenVpnClient(int timeoutMs) {
    return ZmrTestClient::waitFor([] { return openVpnClients().isEmpty(); }, timeoutMs);
}
