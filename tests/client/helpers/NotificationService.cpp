/*
 * Runs a stand-alone notification server on the session bus: start() connects, exports the slots
 * and then claims the name, and stop() undoes this in reverse. Notify appends each call to a list
 * that calls() and callCount() read under the same mutex. Incoming calls reach the slots through
 * the event loop of the object's thread.
 */
#include "NotificationService.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QUuid>

const QString NotificationService::ServiceName = QStringLiteral("org.freedesktop.Notifications");

// The random suffix gives each instance a connection of its own, apart from the process's default
// one.
NotificationService::NotificationService(const QStringList& capabilities)
    : m_connectionName(QStringLiteral("notification-service-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_capabilities(capabilities) {}

NotificationService::~NotificationService() {
    stop();
}

bool NotificationService::start() {
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    // The object is exported before the name is claimed, so a client that sees the name can
    // already call it.
    if (!bus.isConnected() || !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                                  this, QDBusConnection::ExportAllSlots)) {
        return false;
    }
    // With these flags a name that is already owned is refused at once, with no waiting in a
    // queue, and start() returns false.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(ServiceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    m_started = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    return m_started;
}

void NotificationService::stop() {
    if (!m_started) {
        return;
    }
    QDBusConnection bus(m_connectionName);
    bus.unregisterService(ServiceName);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_started = false;
}

QList<NotificationService::Call> NotificationService::calls() const {
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

int NotificationService::callCount() const {
    QMutexLocker lock(&m_mutex);
    return m_calls.size();
}

uint NotificationService::Notify(const QString& appName, uint replacesId, const QString& icon,
                                 const QString& summary, const QString& body,
                                 const QStringList& actions, const QVariantMap& hints,
                                 int expireTimeout) {
    QMutexLocker lock(&m_mutex);
    m_calls.append({appName, replacesId, icon, summary, body, actions, hints, expireTimeout});
    // The size is read after the append and under the same lock, so ids are distinct: the first
    // call gets 1001, the second 1002.
    return 1000 + uint(m_calls.size());
}

QStringList NotificationService::GetCapabilities() {
    return m_capabilities;
}

void NotificationService::CloseNotification(uint) {}
