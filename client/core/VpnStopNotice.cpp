/*
 * Looks up one text for the road and uses it both in the log line and as the notification's
 * message.
 */
#include "VpnStopNotice.h"

#include "LocalString.h"
#include "Log.h"
#include "ZRSystemNotification.h"

QString VpnStopNotice::textKey(Road road) {
    switch (road) {
    case Road::Quit:
        return QStringLiteral("vpn_still_on_after_quit");
    case Road::Restart:
        return QStringLiteral("vpn_still_on_no_restart");
    case Road::Update:
        return QStringLiteral("vpn_still_on_no_update");
    case Road::EarlierStart:
        return QStringLiteral("vpn_still_on_from_earlier_start");
    }
    // Reached only by a value outside the enumeration; without a default case, compilers can warn
    // about a road left out.
    return QString();
}

void VpnStopNotice::tell(Road road) {
    const QString text = LocalString::forKey(textKey(road));
    platform::Log::plain(QStringLiteral("|VPN| The VPN could not be turned off: ") + text);
    // The null title puts the application's name in the summary.
    ZRSystemNotification::ShowSystemNotificationWithMessage(text, QString(), QString(), QVariant(),
                                                            nullptr);
}
