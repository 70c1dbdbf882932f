/*
 * Shows a desktop notification and reports the outcome on the main queue, logging each stage. The
 * texts are first settled in a Script, which is used for sending, for the log and as an argument
 * of the completion. A call from the main thread hands the sending to the global thread pool, so
 * the interface does not wait for it; a call from another thread sends before it returns.
 */
#include "ZRSystemNotification.h"

#include "DesktopNotifications.h"
#include "Log.h"
#include "MainQueue.h"
#include "ZRConfig.h"

#include <QThreadPool>

const QString ZRSystemNotification::LogSubsystem = QStringLiteral("ZRKT_BUNDLE_ID.notification");
const QString ZRSystemNotification::LogCategory = QStringLiteral("Manager");

namespace {

const QString MethodName =
    QStringLiteral("+[ZRSystemNotification "
                   "ShowSystemNotificationWithMessage:title:subtitle:userData:andCompletion:]");

void log(const QString& message) {
    platform::Log::write(ZRSystemNotification::LogSubsystem, ZRSystemNotification::LogCategory,
                         platform::LogLevel::Default, message);
}

// An invalid variant would otherwise print as empty text, which looks the same as a valid but
// empty value.
QString describe(const QVariant& value) {
    return value.isValid() ? value.toString() : QStringLiteral("(null)");
}

// QVariantMap iterates in key order, so the text is stable: keys b and a give "{a = 1; b = 2}".
QString describe(const QVariantMap& info) {
    if (info.isEmpty()) {
        return QStringLiteral("(null)");
    }
    QStringList parts;
    for (auto it = info.constBegin(); it != info.constEnd(); ++it) {
        parts.append(it.key() + QStringLiteral(" = ") + it.value().toString());
    }
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

} // namespace

// The three-argument arg fills the placeholders in one pass, so a "%3" inside a message is left as
// it is.
QString ZRSystemNotification::Script::description() const {
    return QStringLiteral("notify app: \"%1\" summary: \"%2\" body: \"%3\"")
        .arg(appName, summary, body);
}

ZRSystemNotification::Script ZRSystemNotification::scriptFor(const QString& message,
                                                             const QString& title,
                                                             const QString& subtitle) {
    Script script;
    script.appName = ZRConfig::appName();
    // Only null selects the fallback; an empty title is kept as an empty summary.
    script.summary = title.isNull() ? script.appName : title;
    // The subtitle becomes the first line of the body: "Office" and "Connected" give
    // "Office\nConnected".
    script.body = subtitle.isNull() ? message : subtitle + QLatin1Char('\n') + message;
    return script;
}

void ZRSystemNotification::ShowSystemNotificationWithMessage(const QString& message,
                                                             const QString& title,
                                                             const QString& subtitle,
                                                             const QVariant& userData,
                                                             Completion completion) {
    log(MethodName + QStringLiteral(": CALL."));
    const Script script = scriptFor(message, title, subtitle);

    // Captures copies, because on the pool the block may run after this call has returned and its
    // reference arguments are gone.
    auto block = [script, userData, completion]() {
        const QString blockName = MethodName + QStringLiteral("_block_invoke");
        log(QStringLiteral("%1: EXECUTE: '%2'.").arg(blockName, script.description()));
        const platform::DesktopNotificationResult result =
            platform::DesktopNotifications::notify(script.appName, script.summary, script.body);
        log(QStringLiteral("%1: EXECUTE DONE returnDescriptor: '%2' error: '%3'.")
                .arg(blockName, describe(result.notificationId), describe(result.errorInfo)));
        // Queued even when sent from another thread, so the completion can touch main-thread
        // objects.
        platform::MainQueue::async([completion, userData, script, result]() {
            if (completion) {
                // The last argument is an invalid QVariant on each call.
                completion(userData, script, result.notificationId, result.errorInfo, QVariant());
            }
        });
    };
    if (platform::MainQueue::isMainThread()) {
        QThreadPool::globalInstance()->start(block);
    } else {
        block();
    }

    // After a main-thread call this line may come before the block's own lines; otherwise it
    // follows them.
    log(MethodName + QStringLiteral(": CALL DONE."));
}

void ZRSystemNotification::ShowSystemNotificationWithMessage(const QString& message,
                                                             const QString& subtitle,
                                                             const QVariant& userData,
                                                             Completion completion) {
    // The null title lets the application's name stand as the summary.
    ShowSystemNotificationWithMessage(message, QString(), subtitle, userData,
                                      std::move(completion));
}
