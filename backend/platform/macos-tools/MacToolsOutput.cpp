/*
 * Turns the printed text of the network tools into values and builds the scutil script that sets
 * DNS. The functions start no process and keep nothing between calls but compiled patterns. Text
 * that does not fit gives an empty or false result, not an error.
 */
#include "MacToolsOutput.h"

#include <QRegularExpression>

namespace platform::macos {

QString firstGroup(const QString& text, const QString& pattern) {
    const QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = re.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString dnsScript(const QString& serviceId, const QString& resolver, const QString& domain) {
    // All three values are filled in by one arg() call, so a "%1" inside a value is not replaced
    // in turn.
    return QStringLiteral("d.init\n"
                          "d.add DomainName %3\n"
                          "d.add SearchDomains * %3\n"
                          "d.add ServerAddresses * %2\n"
                          "set State:/Network/Service/%1/DNS\n"
                          "quit\n")
        .arg(serviceId, resolver, domain);
}

bool scanListsNetworks(const QString& scanOutput) {
    // A hardware address such as aa:bb:cc:dd:ee:ff has five colons, so one listed network is
    // enough.
    return scanOutput.count(QLatin1Char(':')) >= 5;
}

bool isWifiOff(const QString& infoOutput) {
    return infoOutput.contains(QLatin1String("AirPort: Off"));
}

namespace {

// One word of printable characters, not starting with "-".
bool isGatewayWord(const QString& piece) {
    if (piece.isEmpty() || piece.startsWith(QLatin1Char('-'))) {
        return false;
    }
    for (const QChar c : piece) {
        if (c.isSpace() || !c.isPrint()) {
            return false;
        }
    }
    return true;
}

} // namespace

QStringList parseDefaultGateways(const QString& netstatOutput) {
    static const QRegularExpression blanks(QStringLiteral("[ \t]+"));
    QStringList gateways;
    for (const QString& line : netstatOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.contains(QLatin1String("default"))) {
            continue;
        }
        const QStringList pieces = line.split(blanks, Qt::SkipEmptyParts);
        // The gateway becomes an argument of "route add": a column that is
        // no single printable word (or could read as an option) is no gateway.
        if (pieces.size() > 1 && isGatewayWord(pieces.at(1))) {
            gateways.append(pieces.at(1));
        }
    }
    return gateways;
}

bool isDefaultRouteChange(const QString& chunk) {
    // The dot has to match line feeds too, because a route message spans several lines.
    static const QRegularExpression change(QStringLiteral("(RTM_DELETE|RTM_ADD).*default.*default"),
                                           QRegularExpression::DotMatchesEverythingOption);
    return change.match(chunk).hasMatch();
}

} // namespace platform::macos
