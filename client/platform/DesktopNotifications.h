#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace platform {

// How one notification request ended.
struct DesktopNotificationResult {
    QVariant notificationId; // the server's id; invalid when the request failed
    // Empty on success; else ErrorNameKey and ErrorMessageKey of the failure.
    QVariantMap errorInfo;
    bool bodyEscaped = false; // the body went out with its markup characters escaped
};

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus).
class DesktopNotifications {
public:
    static const QString ErrorNameKey;    // "NotificationErrorName"
    static const QString ErrorMessageKey; // "NotificationErrorMessage"
    static constexpr int CallTimeoutMs = 10000;

    // Shows one notification and waits (at most CallTimeoutMs per bus call) for
    // the server's answer; any thread. The texts are shown as plain text: a
    // server that reads the body as markup gets &, < and > escaped.
    static DesktopNotificationResult notify(const QString& appName, const QString& summary,
                                            const QString& body);

    // &, < and > as entities.
    static QString escapeMarkup(const QString& text);
};

} // namespace platform
