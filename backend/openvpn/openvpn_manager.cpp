#include "openvpn_manager.h"

#include "execute_manager.h"
#include "FileSafety.h"
#include "NetworkSetup.h"
#include "OpenVpnProcess.h"
#include "paths.h"
#include "ToolPaths.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace openvpn_manager {

namespace {

// Any fixed public address serves: only the proxy answer for it matters.
const char kPublicDnsResolver[] = "8.8.8.8";
constexpr int kStartChecks = 5;
constexpr int kPasswordBytes = 24;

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

bool createEmptyLogFile() {
    return platform::writeFileNoFollow(paths::OPENVPN_LOG_FILE, QByteArray(), 0644);
}

bool writeAll(int fd, const QByteArray& content) {
    qint64 written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written,
                                  static_cast<size_t>(content.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += n;
    }
    return true;
}

// The whole file or none: written under a fresh private name (0600, never an
// existing file or link) beside its place, then renamed over it.
bool writePrivateFileAtomically(const QString& path, const QByteArray& content) {
    if (path.isEmpty()) {
        return false;
    }
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
    }
    return ok;
}

} // namespace

bool isValidHost(const QString& host) {
    if (host.isEmpty() || host.size() > 253) {
        return false;
    }
    // \A and \z: "$" would also match before a final line feed.
    static const QRegularExpression hostName(QStringLiteral("\\A[A-Za-z0-9.][A-Za-z0-9.-]*\\z"));
    if (hostName.match(host).hasMatch()) {
        return true;
    }
    // QHostAddress trims blanks and takes any scope after "%": an address
    // passes only as it stands, with a scope that is an interface name.
    static const QRegularExpression address(
        QStringLiteral("\\A[0-9A-Fa-f:.]+(%[A-Za-z0-9_.-]{1,15})?\\z"));
    return address.match(host).hasMatch() && QHostAddress().setAddress(host);
}

bool areLaunchFilesTrusted(QString* reason) {
    QString why;
    const QStringList checked{paths::APP_DIR.absolutePath(), paths::OPENVPN_FILE,
                              paths::OPENVPN_UPSCRIPT_FILE, paths::OPENVPN_DOWNSCRIPT_FILE};
    for (const QString& path : checked) {
        if (!isQuotablePath(path)) {
            why = path + QStringLiteral(" holds a quote or a backslash");
            break;
        }
        if (!platform::isTrustedPath(path, &why)) {
            break;
        }
        why.clear();
    }
    if (reason) {
        *reason = why;
    }
    return why.isEmpty();
}

QString proxyText(const QList<QNetworkProxy>& proxies) {
    QString text;
    for (const QNetworkProxy& proxy : proxies) {
        qDebug().noquote() << QStringLiteral("Proxy type found: ") +
                                  QString::number(static_cast<int>(proxy.type()));
        if (proxy.type() == QNetworkProxy::Socks5Proxy) {
            text = QStringLiteral("--proto tcp-client --socks-proxy ") + proxy.hostName() +
                   QLatin1Char(' ') + QString::number(proxy.port());
        }
    }
    return text;
}

QStringList buildArguments(const QString& host, bool isEncrypted, const QString& proxyText) {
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
    if (!isEncrypted) {
        arguments << QStringLiteral("--cipher") << QStringLiteral("none")
                  << QStringLiteral("--auth") << QStringLiteral("none");
    }
    if (!proxyText.isEmpty()) {
        arguments << proxyText.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    }
    return arguments;
}

bool writeManagementPassword() {
    QByteArray random(kPasswordBytes, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()),
                                          kPasswordBytes / static_cast<int>(sizeof(quint32)));
    const QByteArray password = random.toHex() + '\n';
    return writePrivateFileAtomically(paths::OPENVPN_MANAGEMENT_PASSWORD_FILE, password);
}

void removeManagementPassword() {
    if (!paths::OPENVPN_MANAGEMENT_PASSWORD_FILE.isEmpty()) {
        QFile::remove(paths::OPENVPN_MANAGEMENT_PASSWORD_FILE);
    }
}

QString managementPassword() {
    QByteArray content;
    if (paths::OPENVPN_MANAGEMENT_PASSWORD_FILE.isEmpty() ||
        !platform::readFileNoFollow(paths::OPENVPN_MANAGEMENT_PASSWORD_FILE, &content, 1024)) {
        return QString();
    }
    const QByteArray firstLine = content.split('\n').value(0).trimmed();
    if (firstLine.isEmpty()) {
        return QString();
    }
    return QString::fromLatin1(firstLine);
}

bool isAnyOpenVpnProcessRunning() {
    return OpenVpnProcess::findStartedWithPidFile() > 0;
}

uint pidFromFile() {
    QByteArray content;
    if (paths::OPENVPN_PID_FILE.isEmpty() ||
        !platform::readFileNoFollow(paths::OPENVPN_PID_FILE, &content, 64)) {
        return 0;
    }
    bool ok = false;
    const uint pid = content.simplified().split(' ').value(0).toUInt(&ok);
    return ok && pid <= static_cast<uint>(INT_MAX) ? pid : 0;
}

int runningOpenVpnPid() {
    const uint pid = pidFromFile();
    if (pid > 0 && OpenVpnProcess::isOurs(pid)) {
        return static_cast<int>(pid);
    }
    return isAnyOpenVpnProcessRunning() ? -1 : 0;
}

bool isRunning() {
    return runningOpenVpnPid() != 0;
}

int start(const QString& host, bool isEncrypted) {
    qDebug() << "openvpn_manager::start(" << host
             << ", isEncrypted:" << (isEncrypted ? "true" : "false") << ")";
    if (!isValidHost(host)) {
        qWarning() << "openvpn_manager: refusing a host that is no host name or address:" << host;
        return 1;
    }
    if (runningOpenVpnPid() != 0) {
        qDebug() << "openvpn_manager: openvpn.exe already running";
        return 2;
    }
    QString reason;
    if (!areLaunchFilesTrusted(&reason)) {
        qWarning() << "openvpn_manager: refusing to run openvpn:" << reason;
        return 1;
    }

    platform::NetworkSetup::instance()->loadTunDriver(paths::KERNEL_MODULE_DIR);

    QFile::remove(paths::OPENVPN_LOG_FILE);
    QFile::remove(paths::OPENVPN_PID_FILE);
    // Created here without following a link someone may have put in its place.
    if (!createEmptyLogFile()) {
        qWarning() << "openvpn_manager: cannot create the log file" << paths::OPENVPN_LOG_FILE;
    }
    if (!writeManagementPassword()) {
        qWarning() << "openvpn_manager: cannot write the management password file"
                   << paths::OPENVPN_MANAGEMENT_PASSWORD_FILE;
        return 1;
    }

    const int port = isEncrypted ? 1195 : 1196;
    const QString proxy = proxyText(systemProxies(port));
    const QStringList arguments = buildArguments(host, isEncrypted, proxy);
    qDebug() << "Running openvpn:" << arguments;
    execute_manager::execute_nowait(paths::OPENVPN_FILE, arguments);

    for (int check = 0; check < kStartChecks; ++check) {
        if (check > 0) {
            waitOneSecond();
        }
        if (isAnyOpenVpnProcessRunning()) {
            waitOneSecond();
            // One that ended within that second (a bad option, its port
            // taken) did not start.
            if (!isAnyOpenVpnProcessRunning()) {
                break;
            }
            qDebug() << "openvpn_manager: openvpn.exe started successfully.";
            return 0;
        }
    }
    waitOneSecond();
    qDebug() << "openvpn_manager: openvpn.exe startup error.";
    if (!isAnyOpenVpnProcessRunning()) {
        removeManagementPassword();
    }
    return 1;
}

} // namespace openvpn_manager
