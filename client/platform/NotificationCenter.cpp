/*
 * Delivers named notifications to registered blocks, each on the thread of its context object.
 * post() copies the matching observers under the mutex, releases it, and then decides for each one
 * whether to call the block here or queue it. The token ties the steps together: it is looked up
 * again before a delivery, so a removal made since the copy counts. The observer map and the token
 * counter are shared between threads and guarded by the mutex.
 */
#include "NotificationCenter.h"

#include <QMutexLocker>
#include <QThread>
#include <QVector>

namespace platform {

NotificationCenter* NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return &center;
}

NotificationCenter::~NotificationCenter() {
    // Context objects may outlive the bus; their watches must not reach it then.
    for (const Observer& observer : qAsConst(m_observers)) {
        QObject::disconnect(observer.contextWatch);
    }
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo) {
    // The blocks must run without the lock: m_mutex is not recursive, so a block that posts, adds
    // or removes would deadlock.
    QVector<QPair<Token, Observer>> targets;
    {
        QMutexLocker lock(&m_mutex);
        // QMap iterates by key and tokens only grow, so targets come out in order of registration.
        for (auto it = m_observers.cbegin(); it != m_observers.cend(); ++it) {
            if (it->name.isEmpty() || it->name == name) {
                targets.append(qMakePair(it.key(), it.value()));
            }
        }
    }
    const Notification notification{name, userInfo};
    for (const auto& target : targets) {
        const Token token = target.first;
        const Block block = target.second.block;
        if (!deliverQueuedOrTellDirect(token, target.second.context, block, notification)) {
            continue;
        }
        block(notification);
    }
}

bool NotificationCenter::deliverQueuedOrTellDirect(Token token, const QPointer<QObject>& context,
                                                   const Block& block,
                                                   const Notification& notification) {
    // Everything that touches the context happens under the lock: a context
    // destroyed on another thread removes its observer under the same lock, so
    // here it is either still alive or no longer observed.
    QMutexLocker lock(&m_mutex);
    QObject* liveContext = context.data();
    // A block run earlier in the same post() may have removed this observer, so its copied entry
    // alone is not enough.
    if (!liveContext || !m_observers.contains(token)) {
        return false;
    }
    if (liveContext->thread() == QThread::currentThread()) {
        return true;
    }
    QMetaObject::invokeMethod(
        liveContext,
        [this, token, block, notification] {
            // Checked again when the queued call runs, since the observer may be removed while the
            // call waits.
            if (isObserving(token)) {
                block(notification);
            }
        },
        Qt::QueuedConnection);
    return false;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, QObject* context,
                                                          Block block) {
    if (!context || !block) {
        return 0;
    }
    Token token = 0;
    {
        QMutexLocker lock(&m_mutex);
        token = m_nextToken++;
        m_observers.insert(token, Observer{name, QPointer<QObject>(context), std::move(block), {}});
    }
    // No receiver is given, so the lambda runs directly on the thread that destroys the context.
    const auto watch =
        QObject::connect(context, &QObject::destroyed, [this, token] { removeObserver(token); });
    QMutexLocker lock(&m_mutex);
    auto it = m_observers.find(token);
    if (it != m_observers.end()) {
        it->contextWatch = watch;
    }
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    QMetaObject::Connection watch;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_observers.find(token);
        if (it == m_observers.end()) {
            return;
        }
        // Copied out first, because the erase destroys the entry that holds it.
        watch = it->contextWatch;
        m_observers.erase(it);
    }
    QObject::disconnect(watch);
}

bool NotificationCenter::isObserving(Token token) const {
    QMutexLocker lock(&m_mutex);
    return m_observers.contains(token);
}

} // namespace platform
