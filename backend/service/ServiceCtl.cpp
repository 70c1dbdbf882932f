#include "ServiceCtl.h"

#include "BackendService.h"
#include "NestedLoopGuard.h"

#include <QTimer>

namespace {
// A restart that falls into a nested event loop waits for it in these steps.
constexpr int kBusyRetryMs = 50;
} // namespace

ServiceCtl::ServiceCtl(QObject* parent)
    : QObject(parent) {}

void ServiceCtl::start() {
    // The old server may still have a handler on the stack below a nested
    // event loop; it is replaced only once that loop has returned.
    if (!NestedLoopGuard::isIdle()) {
        QTimer::singleShot(kBusyRetryMs, this, &ServiceCtl::start);
        return;
    }
    delete m_service.data();
    m_service = new BackendService(this);
    connect(m_service.data(), &BackendService::serviceClosed, this, &ServiceCtl::onServiceClose);
    m_service->start();
}

void ServiceCtl::onServiceClose() {
    QTimer::singleShot(kRestartDelayMs, this, &ServiceCtl::start);
}
