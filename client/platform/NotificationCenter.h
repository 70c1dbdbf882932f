#pragma once

#include "Notification.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <functional>

namespace platform {

// The process-wide notification bus.
// Delivery: an observer's block runs on the thread of its context object.
// When post() is called on that thread the block runs directly, before post()
// returns; from any other thread it is queued to the context's event loop.
// A removed observer, or one whose context object is gone, receives nothing
// more, queued deliveries included. Observers of an empty name receive every
// notification. Callable from any thread; blocks may post, add and remove.
class NotificationCenter {
public:
    using Token = quint64; // 0 is never a valid token
    using Block = std::function<void(const Notification&)>;

    NotificationCenter() = default;
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter* defaultCenter();

    void post(const QString& name, const QVariantMap& userInfo = QVariantMap());
    Token addObserver(const QString& name, QObject* context, Block block);
    void removeObserver(Token token);

private:
    struct Observer {
        QString name;
        QPointer<QObject> context;
        Block block;
        QMetaObject::Connection contextWatch;
    };

    bool isObserving(Token token) const;
    // Queues the delivery for a context on another thread; true when the block
    // is to run directly on this thread.
    bool deliverQueuedOrTellDirect(Token token, const QPointer<QObject>& context,
                                   const Block& block, const Notification& notification);

    mutable QMutex m_mutex;
    QMap<Token, Observer> m_observers;
    Token m_nextToken = 1;
};

} // namespace platform
