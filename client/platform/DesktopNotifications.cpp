/*
 * Sends one desktop notification over the session bus and turns the server's answer into a result
 * value. notify first asks for the server's capabilities to decide whether the body needs
 * escaping, then sends the text, so each notification costs two blocking bus calls made through
 * the same helper. Nothing is cached between notifications.
 */
#include "DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

namespace platform {

const QString DesktopNotifications::ErrorNameKey = QStringLiteral("NotificationErrorName");
const QString DesktopNotifications::ErrorMessageKey = QStringLiteral("NotificationErrorMessage");

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// QDBus::Block waits without running an event loop, so no other event of this thread is handled
// meanwhile. Two calls of up to 10000 ms each mean notify can hold its caller for about 20000 ms.
QDBusMessage call(const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, Interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block,
                                              DesktopNotifications::CallTimeoutMs);
}

// Whether the server reads the body as markup; when it cannot be asked, it
// is taken to do so, so that the text is never read as markup.
bool serverReadsBodyAsMarkup() {
    const QDBusMessage reply = call(QStringLiteral("GetCapabilities"), {});
    // The check for an empty argument list must come before first() below, which needs at least
    // one element.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return true;
    }
    return reply.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
}

} // namespace

// One pass over the input, so an ampersand written here is not escaped again: "a<b" becomes
// "a&lt;b", whereas separate replacements with & last would give "a&amp;lt;b".
QString DesktopNotifications::escapeMarkup(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&')) {
            out += QStringLiteral("&amp;");
        } else if (c == QLatin1Char('<')) {
            out += QStringLiteral("&lt;");
        } else if (c == QLatin1Char('>')) {
            out += QStringLiteral("&gt;");
        } else {
            out += c;
        }
    }
    return out;
}

DesktopNotificationResult
DesktopNotifications::notify(const QString& appName, const QString& summary, const QString& body) {
    DesktopNotificationResult result;
    result.bodyEscaped = serverReadsBodyAsMarkup();
    // The order and the types form the D-Bus signature of Notify. The explicit uint and int
    // matter, since a server may reject a call whose signature differs.
    const QVariantList arguments{appName,
                                 QVariant::fromValue<uint>(0), // replaces no notification
                                 QString(),                    // no icon
                                 summary,
                                 result.bodyEscaped ? escapeMarkup(body) : body,
                                 QStringList(),                 // no actions
                                 QVariantMap(),                 // no hints
                                 QVariant::fromValue<int>(-1)}; // the server's expiry
    const QDBusMessage reply = call(QStringLiteral("Notify"), arguments);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        result.notificationId = reply.arguments().first();
        return result;
    }
    // A reply without arguments ends here too. Its name and message are then empty, but both keys
    // are present, so errorInfo is still not empty.
    result.errorInfo.insert(ErrorNameKey, reply.errorName());
    result.errorInfo.insert(ErrorMessageKey, reply.errorMessage());
    return result;
}

} // namespace platform
