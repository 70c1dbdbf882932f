#include "NestedLoopGuard.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {
constexpr int kReleaseRetryMs = 50;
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
    if (isIdle()) {
        object->deleteLater();
        return;
    }
    object->setParent(nullptr);
    QPointer<QObject> guarded(object);
    QTimer::singleShot(kReleaseRetryMs, [guarded] {
        if (guarded) {
            releaseWhenIdle(guarded.data());
        }
    });
}
