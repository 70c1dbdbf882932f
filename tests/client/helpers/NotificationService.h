#pragma once

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A notification server of the tests: owns org.freedesktop.Notifications on
// the session bus through a connection of its own, so that the client's calls
// cross the real bus, and records every notification it is sent.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    static const QString ServiceName;

    explicit NotificationService(const QStringList& capabilities);
    ~NotificationService() override;

    // False when the name cannot be had (another owner).
    bool start();
    void stop();

    QList<Call> calls() const;
    int callCount() const;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

private:
    QString m_connectionName;
    QStringList m_capabilities;
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    bool m_started = false;
};
