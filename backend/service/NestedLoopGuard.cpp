#include "NestedLoopGuard.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {
constexpr int kReleaseRetryMs = 50;
// Objects waiting for the thread to become idle.
QList<QPointer<QObject>> pendingReleases;
} // namespace

int NestedLoopGuard::s_depth = 0;

NestedLoopGuard::NestedLoopGuard() {
    ++s_depth;
}

NestedLoopGuard::~NestedLoopGuard() {
    --s_depth;
}

bool NestedLoopGuard::isIdle() {
    return s_depth == 0 && QThread::currentThread()->loopLevel() <= 1;
}

void NestedLoopGuard::releaseWhenIdle(QObject* object) {
    if (!object) {
        return;
    }
    QPointer<QObject> guarded(object);
    // Without a parent either way: its destructor may run a nested event loop
    // (the controller's does), and a parent freed from inside that loop would
    // free it a second time.
    object->setParent(nullptr);
    if (isIdle()) {
        pendingReleases.removeAll(guarded);
        object->deleteLater();
        return;
    }
    pendingReleases.removeAll(QPointer<QObject>());
    if (!pendingReleases.contains(guarded)) {
        pendingReleases.append(guarded);
    }
    QTimer::singleShot(kReleaseRetryMs, [guarded] {
        // Not when releasePendingNow() has taken it over meanwhile.
        if (guarded && pendingReleases.contains(guarded)) {
            releaseWhenIdle(guarded.data());
        }
    });
}

void NestedLoopGuard::releasePendingNow() {
    const QList<QPointer<QObject>> pending = pendingReleases;
    pendingReleases.clear();
    for (const QPointer<QObject>& object : pending) {
        delete object.data();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
