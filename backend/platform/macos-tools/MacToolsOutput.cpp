#include "MacToolsOutput.h"

#include <QRegularExpression>

namespace platform::macos {

QString firstGroup(const QString& text, const QString& pattern) {
    const QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = re.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString dnsScript(const QString& serviceId, const QString& resolver, const QString& domain) {
    return QStringLiteral("d.init\n"
                          "d.add DomainName %3\n"
                          "d.add SearchDomains * %3\n"
                          "d.add ServerAddresses * %2\n"
                          "set State:/Network/Service/%1/DNS\n"
                          "quit\n")
        .arg(serviceId, resolver, domain);
}

bool scanListsNetworks(const QString& scanOutput) {
    return scanOutput.count(QLatin1Char(':')) >= 5;
}

bool isWifiOff(const QString& infoOutput) {
    return infoOutput.contains(QLatin1String("AirPort: Off"));
}

QStringList parseDefaultGateways(const QString& netstatOutput) {
    QStringList gateways;
    for (const QString& line : netstatOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.contains(QLatin1String("default"))) {
            continue;
        }
        const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (pieces.size() > 1 && !pieces.at(1).isEmpty()) {
            gateways.append(pieces.at(1));
        }
    }
    return gateways;
}

bool isDefaultRouteChange(const QString& chunk) {
    static const QRegularExpression change(QStringLiteral("(RTM_DELETE|RTM_ADD).*default.*default"),
                                           QRegularExpression::DotMatchesEverythingOption);
    return change.match(chunk).hasMatch();
}

} // namespace platform::macos
