/*
 * Hands out one lazily created watcher, whose start() and stop() create and delete the single
 * listener.
 */
#include "WiFiWatching.h"

#include "WiFiNotifficationListener.h"

#include <QPointer>

namespace {
// Becomes null by itself when the watcher is destroyed.
QPointer<WiFiWatching> watcher;
WiFiNotifficationListener* listener = nullptr;
} // namespace

WiFiWatching* WiFiWatching::instance() {
    if (!watcher) {
        watcher = new WiFiWatching();
    }
    return watcher;
}

WiFiWatching::~WiFiWatching() {
    stop();
}

void WiFiWatching::start() {
    if (!listener) {
        listener = new WiFiNotifficationListener();
    }
}

void WiFiWatching::stop() {
    // Deleting null does nothing, so a repeated stop() is harmless.
    delete listener;
    listener = nullptr;
}
