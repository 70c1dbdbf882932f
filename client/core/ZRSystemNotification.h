#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// Desktop notifications of the client, shown by the desktop's notification
// service. Called on the main thread, the request is sent from a pooled thread
// and the call returns at once; on any other thread it is sent before the call
// returns. Either way the completion runs later on the main queue.
class ZRSystemNotification {
public:
    static const QString LogSubsystem; // "ZRKT_BUNDLE_ID.notification"
    static const QString LogCategory;  // "Manager"

    // What is shown: the notification's application name, summary and body.
    struct Script {
        QString appName;
        QString summary;
        QString body;
        QString description() const;
    };

    // userData as given, the script shown, the server's notification id (invalid
    // when the request failed), the failure (empty on success), and a fifth
    // value that is always null.
    using Completion =
        std::function<void(const QVariant& userData, const Script& script, const QVariant& result,
                           const QVariantMap& errorInfo, const QVariant& reserved)>;

    // A null title shows the application's name; a null subtitle adds nothing.
    static void ShowSystemNotificationWithMessage(const QString& message, const QString& title,
                                                  const QString& subtitle, const QVariant& userData,
                                                  Completion completion);
    static void ShowSystemNotificationWithMessage(const QString& message, const QString& subtitle,
                                                  const QVariant& userData, Completion completion);

    // The summary is the title (the application's name without one); the body is
    // the subtitle, when there is one, on a line above the message.
    static Script scriptFor(const QString& message, const QString& title, const QString& subtitle);
};
