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
    // Without a parent either way: its destructor may run a nested event loop
    // (the controller's does), and a parent freed from inside that loop would
    // free it a second time.
    object->setParent(nullptr);
    if (isIdle()) {
        object->deleteLater();
        return;
    }
    QPointer<QObject> guarded(object);
    QTimer::singleShot(kReleaseRetryMs, [guarded] {
        if (guarded) {
            releaseWhenIdle(guarded.data());
        }
    });
}
