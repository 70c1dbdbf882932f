/*
 * Prepares and launches the service's OpenVPN and keeps the files around it: log, pid and
 * management password. start() checks the host and the launch files, prepares the data folder,
 * builds the command line and then watches whether the process stays up. Whether it runs is asked
 * of OpenVpnProcess and not of the pid file. The management password written here is read by
 * openvpn through its command line and by whoever later connects to the management port, so it has
 * to stay in place while the process runs.
 */
#include "openvpn_manager.h"

#include "NetworkSetup.h"
#include "OpenVpnProcess.h"
#include "paths.h"

#include <QDebug>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace openvpn_manager {

namespace {

// Any fixed public address serves: only the proxy answer for it matters.
const char kPublicDnsResolver[] = "8.8.8.8";
constexpr int kStartChecks = 5;
// Must be a multiple of 4, as the bytes are filled as 32-bit words: 24 bytes are 6 words.
constexpr int kPasswordBytes = 24;
constexpr qint64 kPasswordFileBytes = 1024;

// Timers go on during the wait, but socket notifications are held back until it ends, so no
// request arriving on a socket is handled in the middle of start().
void waitOneSecond() {
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeSocketNotifiers);
}

QList<QNetworkProxy> systemProxies(int port) {
    const QNetworkProxyQuery query(QString::fromLatin1(kPublicDnsResolver), port, QString(),
                                   QNetworkProxyQuery::TcpSocket);
    return QNetworkProxyFactory::systemProxyForQuery(query);
}

// openvpn's --up and --down take a command line of their own in which the
// path is quoted; a path that would break that quoting is not used.
bool isQuotablePath(const QString& path) {
    return !path.contains(QLatin1Char('"')) && !path.contains(QLatin1Char('\\'));
}

// Reads errno, so call it before another system call can change it.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool isValidHost(const QString& host) {
    // 253 characters is the longest host name DNS allows in text form.
    if (host.isEmpty() || host.size() > 253) {
        return false;
    }
    // \A and \z: "$" would also match before a final line feed.
    static const QRegularExpression hostName(QStringLiteral("\\A[A-Za-z0-9.][A-Za-z0-9.-]*\\z"));
    // Dotted IPv4 addresses already pass here, while "-x" fails on its first character and can't
    // reach openvpn as an option.
    if (hostName.match(host).hasMatch()) {
        return true;
    }
    // QHostAddress trims blanks and takes any scope after "%": an address
    // passes only as it stands, with a scope that is an interface name.
    static const QRegularExpression address(
        QStringLiteral("\\A[0-9A-Fa-f:.]+(%[A-Za-z0-9_.-]{1,15})?\\z"));
    // The pattern fixes the form and QHostAddress the meaning: "::1" and "fe80::1%en0" pass both,
    // ":::::" passes only the pattern.
    return address.match(host).hasMatch() && QHostAddress().setAddress(host);
}

// The chain stops at the first problem, and why, empty as long as nothing is wrong, is both the
// message and the result. The folders are checked before the files in them, since a file's own
// owner and mode mean little in a folder that others can change. reason may be null and is emptied
// on success.
bool areLaunchFilesTrusted(QString* reason) {
    const platform::Folder& app = paths::appFolder();
    const platform::Folder& data = paths::dataFolder();
    QString why;
    if (!app.isOpen()) {
        why = QStringLiteral("the program folder %1 is not open").arg(paths::APP_DIR.path());
    } else if (!data.isOpen()) {
        why = QStringLiteral("the data folder %1 is not open").arg(paths::DATA_DIR.path());
    } else if (!isQuotablePath(app.path())) {
        why = app.path() + QStringLiteral(" holds a quote or a backslash");
    } else if (app.isTrusted(&why) && data.isTrusted(&why)) {
        for (const char* name :
             {paths::kOpenVpnName, paths::kUpScriptName, paths::kDownScriptName}) {
            if (!app.isTrustedFile(QLatin1String(name), &why)) {
                // Leaving at once keeps the message: the next successful check would clear why.
                break;
            }
        }
        // openvpn itself says so when the CA file is missing.
        if (why.isEmpty() && app.contains(QLatin1String(paths::kCertName))) {
            app.isTrustedFile(QLatin1String(paths::kCertName), &why);
        }
    }
    if (reason) {
        *reason = why;
    }
    return why.isEmpty();
}

// Turns the system's proxy list into openvpn options separated by single blanks, or an empty text
// when no usable SOCKS5 proxy is in it. Other proxy types are skipped. A later usable entry
// replaces an earlier one, so the last in the list wins.
QString proxyText(const QList<QNetworkProxy>& proxies) {
    QString text;
    for (const QNetworkProxy& proxy : proxies) {
        qDebug().noquote() << QStringLiteral("Proxy type found: ") +
                                  QString::number(static_cast<int>(proxy.type()));
        if (proxy.type() != QNetworkProxy::Socks5Proxy) {
            continue;
        }
        // The host comes from the system's proxy settings and becomes an
        // argument of openvpn as root: nothing openvpn could read as an option.
        if (!isValidHost(proxy.hostName())) {
            qWarning() << "openvpn_manager: refusing a SOCKS proxy that is no host name or address:"
                       << proxy.hostName();
            continue;
        }
        text = QStringLiteral("--proto tcp-client --socks-proxy ") + proxy.hostName() +
               QLatin1Char(' ') + QString::number(proxy.port());
    }
    return text;
}

// Each list element reaches openvpn as one argument, without a shell, so paths with blanks need no
// quoting. The two scripts are the exception: openvpn splits their value itself, hence the quotes,
// and areLaunchFilesTrusted refuses program folders that would break them. The host must have
// passed isValidHost.
QStringList buildArguments(const QString& host, bool isEncrypted, const QString& proxyText) {
    // start() works out the same port for its proxy query; change both together.
    const int port = isEncrypted ? 1195 : 1196;
    const QChar quote(QLatin1Char('"'));
    QStringList arguments{
        QStringLiteral("--client"),
        QStringLiteral("--dev"),
        QStringLiteral("tun"),
        QStringLiteral("--remote"),
        host,
        QString::number(port),
        QStringLiteral("--resolv-retry"),
        QStringLiteral("3"),
        QStringLiteral("--proto"),
        QStringLiteral("tcp-client"),
        QStringLiteral("--persist-tun"),
        QStringLiteral("--comp-lzo"),
        QStringLiteral("--verb"),
        QStringLiteral("3"),
        QStringLiteral("--auth-user-pass"),
        QStringLiteral("--ns-cert-type"),
        QStringLiteral("server"),
        QStringLiteral("--redirect-gateway"),
        QStringLiteral("--route-delay"),
        QStringLiteral("5"),
        QStringLiteral("--management-up-down"),
        QStringLiteral("--script-security"),
        QStringLiteral("2"),
        QStringLiteral("--up"),
        quote + paths::OPENVPN_UPSCRIPT_FILE + quote,
        QStringLiteral("--down"),
        quote + paths::OPENVPN_DOWNSCRIPT_FILE + quote,
        QStringLiteral("--ca"),
        paths::OPENVPN_CERT_FILE,
        QStringLiteral("--writepid"),
        paths::OPENVPN_PID_FILE,
        QStringLiteral("--log"),
        paths::OPENVPN_LOG_FILE,
        QStringLiteral("--management"),
        QStringLiteral("127.0.0.1"),
        QString::number(kManagementPort),
        paths::OPENVPN_MANAGEMENT_PASSWORD_FILE,
        QStringLiteral("--management-query-passwords"),
        QStringLiteral("--auth-nocache"),
        QStringLiteral("--connect-retry"),
        QStringLiteral("3"),
        QStringLiteral("--connect-retry-max"),
        QStringLiteral("1"),
        QStringLiteral("--remap-usr1"),
        QStringLiteral("SIGTERM"),
    };
    // The unencrypted port goes with a tunnel without cipher and without packet authentication.
    if (!isEncrypted) {
        arguments << QStringLiteral("--cipher") << QStringLiteral("none")
                  << QStringLiteral("--auth") << QStringLiteral("none");
    }
    // An empty text must not be split: it would yield one empty argument.
    if (!proxyText.isEmpty()) {
        arguments << proxyText.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    }
    return arguments;
}

// The password is 48 hex digits and a line feed, made from 24 bytes of the system's random source.
// Hex keeps it on one line of plain ASCII, as both openvpn and managementPassword() read the first
// line. The file is replaced as a whole, so a reader finds the old password or the new one, never
// a part.
bool writeManagementPassword() {
    QByteArray random(kPasswordBytes, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()),
                                          kPasswordBytes / static_cast<int>(sizeof(quint32)));
    const QByteArray password = random.toHex() + '\n';
    return paths::dataFolder().isOpen() &&
           paths::dataFolder().writeAtomically(QLatin1String(paths::kManagementPasswordName),
                                               password, 0600);
}

void removeManagementPassword() {
    if (paths::dataFolder().isOpen()) {
        paths::dataFolder().remove(QLatin1String(paths::kManagementPasswordName));
    }
}

// Null stands for an unreadable file and for an empty first line alike, and callers test with
// isNull().
QString managementPassword() {
    QByteArray content;
    if (!paths::dataFolder().isOpen() ||
        !paths::dataFolder().read(QLatin1String(paths::kManagementPasswordName), kPasswordFileBytes,
                                  &content)) {
        return QString();
    }
    // value(0) copes with an empty file, and trimmed() drops a carriage return or blanks around
    // the password.
    const QByteArray firstLine = content.split('\n').value(0).trimmed();
    if (firstLine.isEmpty()) {
        return QString();
    }
    return QString::fromLatin1(firstLine);
}

int runningOpenVpnPid() {
    return int(OpenVpnProcess::pid());
}

bool isRunning() {
    return OpenVpnProcess::isRunning();
}

void keepLastPid() {
    platform::Folder& data = paths::dataFolder();
    if (!data.isOpen()) {
        return;
    }
    // The older copy goes first, even when there is no pid file to take its place.
    data.remove(QLatin1String(paths::kLastPidName));
    // ENOENT only means that openvpn wrote no pid file, which is no reason to warn.
    if (!data.rename(QLatin1String(paths::kPidName), QLatin1String(paths::kLastPidName)) &&
        errno != ENOENT) {
        qWarning().noquote() << "openvpn_manager: cannot keep the last pid file:" << systemError();
    }
}

// The order matters: nothing in the data folder is touched before the host is valid, no OpenVPN of
// ours runs and the launch files have passed. Blocks for at least a second on success and about
// five when the process never shows up, running a nested event loop meanwhile.
int start(const QString& host, bool isEncrypted) {
    qDebug() << "openvpn_manager::start(" << host
             << ", isEncrypted:" << (isEncrypted ? "true" : "false") << ")";
    if (!isValidHost(host)) {
        qWarning() << "openvpn_manager: refusing a host that is no host name or address:" << host;
        return 1;
    }
    // Going on would remove the pid file and replace the password of the OpenVPN that is running.
    if (isRunning()) {
        qDebug() << "openvpn_manager: openvpn.exe already running";
        return 2;
    }
    QString reason;
    if (!areLaunchFilesTrusted(&reason)) {
        qWarning().noquote() << "openvpn_manager: refusing to run openvpn:" << reason;
        return 1;
    }

    // Comes after the trust check because the driver is loaded from the program folder.
    platform::NetworkSetup::instance()->loadTunDriver(paths::KERNEL_MODULE_DIR);

    platform::Folder& data = paths::dataFolder();
    // A pid left by an earlier run must not pass for this one's; openvpn writes its own through
    // --writepid.
    data.remove(QLatin1String(paths::kPidName));
    // Made here, whatever stood at its name before.
    if (!data.createEmpty(QLatin1String(paths::kLogName), 0644)) {
        qWarning().noquote() << "openvpn_manager: cannot create the log file"
                             << paths::OPENVPN_LOG_FILE << ":" << systemError();
    }
    // Unlike a missing log this ends the start: the command line names the password file, and
    // stopping through the management port depends on it.
    if (!writeManagementPassword()) {
        qWarning().noquote() << "openvpn_manager: cannot write the management password file"
                             << paths::OPENVPN_MANAGEMENT_PASSWORD_FILE << ":" << systemError();
        return 1;
    }

    const int port = isEncrypted ? 1195 : 1196;
    const QString proxy = proxyText(systemProxies(port));
    const QStringList arguments = buildArguments(host, isEncrypted, proxy);
    qDebug() << "Running openvpn:" << arguments;
    QString error;
    // A failure is only logged here; the checks below find no process and lead to the result 1.
    if (!OpenVpnProcess::start(paths::appFolder(), QLatin1String(paths::kOpenVpnName), arguments,
                               &error)) {
        qWarning().noquote() << "openvpn_manager: cannot run openvpn:" << error;
    }

    // The first check comes at once, the other four a second apart. A process seen at check 0 and
    // still there a second later gives 0; one gone by then leaves the loop.
    for (int check = 0; check < kStartChecks; ++check) {
        if (check > 0) {
            waitOneSecond();
        }
        if (isRunning()) {
            waitOneSecond();
            // One that ended within that second (a bad option, its port
            // taken) did not start.
            if (!isRunning()) {
                break;
            }
            qDebug() << "openvpn_manager: openvpn.exe started successfully.";
            return 0;
        }
    }
    waitOneSecond();
    qDebug() << "openvpn_manager: openvpn.exe startup error.";
    // A process that turned up late still needs its password, so that it can be stopped through
    // the management port.
    if (!isRunning()) {
        removeManagementPassword();
    }
    return 1;
}

} // namespace openvpn_manager
