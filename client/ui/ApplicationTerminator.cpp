/*
 * Keeps one process-wide termination callback and looks it up on the main queue when a request
 * runs there, not when it is made, so a handler set in between still counts.
 */
#include "ApplicationTerminator.h"

#include "MainQueue.h"

#include <QCoreApplication>

namespace {

std::function<void()>& handler() {
    static std::function<void()> instance;
    return instance;
}

} // namespace

void ApplicationTerminator::setHandler(std::function<void()> terminate) {
    handler() = std::move(terminate);
}

void ApplicationTerminator::requestTermination() {
    platform::MainQueue::async([] {
        if (handler()) {
            handler()();
        } else {
            QCoreApplication::quit();
        }
    });
}
