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
    QVector<QPair<Token, Observer>> targets;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_observers.cbegin(); it != m_observers.cend(); ++it) {
            if (it->name.isEmpty() || it->name == name) {
                targets.append(qMakePair(it.key(), it.value()));
            }
        }
    }
    const Notification notification{name, userInfo};
    for (const auto& target : targets) {
        QObject* context = target.second.context.data();
        if (!context) {
            continue;
        }
        const Token token = target.first;
        const Block block = target.second.block;
        if (context->thread() == QThread::currentThread()) {
            // An earlier block of this post may have removed this observer.
            if (isObserving(token)) {
                block(notification);
            }
        } else {
            // Posting under the lock: a context being destroyed on its own
            // thread removes its observer under the same lock, so it is either
            // still alive here or no longer observed.
            QMutexLocker lock(&m_mutex);
            QObject* liveContext = target.second.context.data();
            if (!liveContext || !m_observers.contains(token)) {
                continue;
            }
            QMetaObject::invokeMethod(
                liveContext,
                [this, token, block, notification] {
                    if (isObserving(token)) {
                        block(notification);
                    }
                },
                Qt::QueuedConnection);
        }
    }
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
