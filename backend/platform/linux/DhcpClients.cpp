#include "DhcpClients.h"

#include <QFileInfo>

namespace platform::linuxnet {

namespace {

QString optionValue(const QStringList& arguments, const QString& option) {
    const int at = arguments.indexOf(option);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

} // namespace

bool networkdManages(const QByteArray& linkStateFile) {
    for (const QByteArray& line : linkStateFile.split('\n')) {
        if (line.startsWith("ADMIN_STATE=")) {
            const QByteArray state = line.mid(int(sizeof("ADMIN_STATE=")) - 1).trimmed();
            return state == "configured" || state == "configuring";
        }
    }
    return false;
}

bool networkManagerManages(const QByteArray& deviceState) {
    bool ok = false;
    const int code = deviceState.trimmed().split(' ').value(0).toInt(&ok);
    // 10 unmanaged, 20 unavailable; 30 and above are NetworkManager's own.
    return ok && code >= 30;
}

QStringList dhclientFor(const QString& interfaceName, const QList<QStringList>& commandLines) {
    for (const QStringList& arguments : commandLines) {
        if (arguments.isEmpty() || QFileInfo(arguments.first()).fileName() != "dhclient") {
            continue;
        }
        if (optionValue(arguments, QStringLiteral("-pf")).startsWith("/run/NetworkManager/") ||
            optionValue(arguments, QStringLiteral("-pf")).startsWith("/var/run/NetworkManager/")) {
            continue;
        }
        if (arguments.mid(1).contains(interfaceName) && !arguments.contains("-r") &&
            !arguments.contains("-x")) {
            return arguments;
        }
    }
    return {};
}

QStringList dhclientRestartArguments(const QString& interfaceName, const QStringList& running) {
    QStringList arguments{QStringLiteral("-nw")};
    for (const QString& option : {QStringLiteral("-pf"), QStringLiteral("-lf")}) {
        const QString value = optionValue(running, option);
        if (!value.isEmpty()) {
            arguments << option << value;
        }
    }
    return arguments << interfaceName;
}

} // namespace platform::linuxnet
