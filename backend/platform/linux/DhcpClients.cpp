/*
 * Works out, from text and process facts handed in by the caller, which DHCP client looks after an
 * interface and how a dhclient is restarted. isDhclientFor picks candidates by command line,
 * dhclientRefusal then weighs identity and file paths, and the stop and restart arguments are
 * built from the same command line afterwards. The refusal functions answer with the obstacle as
 * text, and an empty text means no objection. Nothing here runs a program or opens a file.
 */
#include "DhcpClients.h"

#include <QFileInfo>

namespace platform::linuxnet {

const char kDhclientPidFolder[] = "/run";
const char kDhclientLeaseFolder[] = "/var/lib/dhcp";

namespace {

const QString kPidOption = QStringLiteral("-pf");
const QString kLeaseOption = QStringLiteral("-lf");

// The value after the option; null when the option is not there, empty when
// nothing follows it.
QString optionValue(const QStringList& arguments, const QString& option) {
    // The option must stand as an argument of its own, and its first occurrence wins: in
    // {"dhclient", "-pf", "/run/a.pid"} it is found at 1 and the value read at 2.
    const int at = arguments.indexOf(option);
    if (at < 0) {
        return QString();
    }
    // The empty literal is not a null string, so fileRefusal can refuse an option without a value
    // yet accept an option that is absent.
    return at + 1 < arguments.size() ? arguments.at(at + 1) : QStringLiteral("");
}

QString fileRefusal(const QStringList& arguments, const QString& option, const QString& what,
                    const char* folder) {
    // optionValue reads the first occurrence, so with a repeated option the path checked here
    // could differ from the one dhclient uses.
    if (arguments.count(option) > 1) {
        return QStringLiteral("it names %1 more than once").arg(option);
    }
    const QString path = optionValue(arguments, option);
    if (path.isNull()) {
        return QString();
    }
    const QString problem = dhcpFileProblem(path, QLatin1String(folder));
    return problem.isEmpty() ? QString() : QStringLiteral("its %1 %2").arg(what, problem);
}

} // namespace

bool networkdManages(const QByteArray& linkStateFile) {
    for (const QByteArray& line : linkStateFile.split('\n')) {
        if (line.startsWith("ADMIN_STATE=")) {
            // sizeof counts the closing zero byte of the literal, hence 13 - 1 = 12 characters to
            // skip.
            const QByteArray state = line.mid(int(sizeof("ADMIN_STATE=")) - 1).trimmed();
            return state == "configured" || state == "configuring";
        }
    }
    return false;
}

bool networkManagerManages(const QByteArray& deviceState) {
    bool ok = false;
    // "100 (connected)" gives 100 and true; empty or non-numeric text leaves ok false, which
    // counts as not managed.
    const int code = deviceState.trimmed().split(' ').value(0).toInt(&ok);
    // 10 unmanaged, 20 unavailable; 30 and above are NetworkManager's own.
    return ok && code >= 30;
}

bool isDhclientFor(const QString& interfaceName, const QStringList& arguments) {
    if (arguments.isEmpty() || QFileInfo(arguments.first()).fileName() != "dhclient") {
        return false;
    }
    // A dhclient without a pid option gives a null string here, which matches neither prefix and
    // goes on to the next test.
    const QString pidFile = optionValue(arguments, kPidOption);
    if (pidFile.startsWith("/run/NetworkManager/") ||
        pidFile.startsWith("/var/run/NetworkManager/")) {
        return false;
    }
    return arguments.mid(1).contains(interfaceName) && !arguments.contains("-r") &&
           !arguments.contains("-x");
}

QString dhcpFileProblem(const QString& path, const QString& folder) {
    if (path.isEmpty()) {
        return QStringLiteral("is empty");
    }
    if (path.startsWith(QLatin1Char('-'))) {
        return QStringLiteral("%1 begins with \"-\"").arg(path);
    }
    if (!path.startsWith(QLatin1Char('/'))) {
        return QStringLiteral("%1 is not an absolute path").arg(path);
    }
    const QStringList components = path.mid(1).split(QLatin1Char('/'));
    for (const QString& component : components) {
        if (component.isEmpty() || component == QLatin1String(".") ||
            component == QLatin1String("..")) {
            return QStringLiteral("%1 has an empty, \".\" or \"..\" component").arg(path);
        }
    }
    // This compares text and follows no links: "/run/dhclient.eth0.pid" leaves "/run" and passes,
    // while "/run/sub/a.pid" leaves "/run/sub" and is refused.
    if (path.left(path.lastIndexOf(QLatin1Char('/'))) != folder) {
        return QStringLiteral("%1 is not directly in %2").arg(path, folder);
    }
    return QString();
}

QString dhclientRefusal(const ProcessIdentity& process, const FileId& systemDhclient) {
    if (!systemDhclient.isValid()) {
        return QStringLiteral("the system has no dhclient");
    }
    if (process.realUid != 0 || process.effectiveUid != 0) {
        return QStringLiteral("it is not run by root (real user %1, effective user %2)")
            .arg(process.realUid)
            .arg(process.effectiveUid);
    }
    if (process.program != systemDhclient) {
        return QStringLiteral("it does not run the system's dhclient");
    }
    const QString pidFile =
        fileRefusal(process.arguments, kPidOption, QStringLiteral("pid file"), kDhclientPidFolder);
    if (!pidFile.isEmpty()) {
        return pidFile;
    }
    return fileRefusal(process.arguments, kLeaseOption, QStringLiteral("lease file"),
                       kDhclientLeaseFolder);
}

QString dhclientPidFile(const QStringList& running) {
    return optionValue(running, kPidOption);
}

QString dhclientLeaseFile(const QStringList& running) {
    return optionValue(running, kLeaseOption);
}

QStringList dhclientStopArguments(const QString& interfaceName, const QStringList& running) {
    QStringList arguments{QStringLiteral("-x")};
    const QString pidFile = dhclientPidFile(running);
    // With a pid file the result is, for example, -x -pf /run/dhclient.eth0.pid eth0; without one
    // it is -x eth0.
    if (!pidFile.isEmpty()) {
        arguments << kPidOption << pidFile;
    }
    return arguments << interfaceName;
}

QStringList dhclientRestartArguments(const QString& interfaceName, const QStringList& running) {
    QStringList arguments{QStringLiteral("-nw")};
    for (const QString& option : {kPidOption, kLeaseOption}) {
        const QString value = optionValue(running, option);
        if (!value.isEmpty()) {
            arguments << option << value;
        }
    }
    return arguments << interfaceName;
}

bool pidFileNames(const QByteArray& content, qint64 pid) {
    // One closing newline is allowed, so "812\n" names process 812 but "812\n\n" fails the digit
    // test below.
    const QByteArray text = content.endsWith('\n') ? content.chopped(1) : content;
    if (text.isEmpty() || text.size() > 20) {
        return false;
    }
    // toLongLong would also take a sign or surrounding blanks, so the digits are checked first.
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return text.toLongLong() == pid;
}

} // namespace platform::linuxnet
