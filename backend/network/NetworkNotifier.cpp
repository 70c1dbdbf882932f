/*
 * Turns the separate reports of the Wi-Fi and reachability watchers into two signals for the rest
 * of the program. Local changes pass through a debounce timer before localConnectionIsChanged goes
 * out, while the arrival of the internet is passed on at once. The constructor just connects the
 * watchers; nothing is reported until one of the start slots has set them going.
 */
#include "NetworkNotifier.h"

#include "ReachabilityWatching.h"
#include "WiFiWatching.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace {

NetworkNotifier* notifier = nullptr;
// Created at the first change and owned by the notifier as its child. The destructor clears the
// pointer, so that a later notifier would not use a deleted timer.
QTimer* debounceTimer = nullptr;

void destroyNotifier() {
    delete notifier;
    notifier = nullptr;
}

} // namespace

NetworkNotifier* NetworkNotifier::instance() {
    if (!notifier) {
        notifier = new NetworkNotifier();
        // The constructor has already created the reachability watchers and registered their
        // clean-up. Post routines run in reverse order, so the notifier is deleted before them.
        qAddPostRoutine(destroyNotifier);
    }
    return notifier;
}

NetworkNotifier::NetworkNotifier() {
    connect(WiFiWatching::instance(), &WiFiWatching::WiFiSSIDchanged, this,
            &NetworkNotifier::emitLocalConnectionIsChanged);
    ReachabilityWatching* local = ReachabilityWatching::instanceForLocal();
    connect(local, &ReachabilityWatching::isReachable, this,
            &NetworkNotifier::emitLocalConnectionIsChanged);
    connect(local, &ReachabilityWatching::isUnreachable, this,
            &NetworkNotifier::emitLocalConnectionIsChanged);
    connect(ReachabilityWatching::instanceForInternet(), &ReachabilityWatching::isReachable, this,
            &NetworkNotifier::internetIsEstablished);
}

NetworkNotifier::~NetworkNotifier() {
    // The timer is our child and goes with us.
    debounceTimer = nullptr;
}

void NetworkNotifier::startLocalConnectionWatching() {
    WiFiWatching::instance()->start();
    ReachabilityWatching::instanceForLocal()->start(false);
}

void NetworkNotifier::stopLocalConnectionWatching() {
    WiFiWatching::instance()->stop();
    ReachabilityWatching::instanceForLocal()->stop();
}

void NetworkNotifier::startWaitingForInternetConnection() {
    // The true makes it one-shot: the watcher stops itself after the first isReachable.
    ReachabilityWatching::instanceForInternet()->start(true);
}

void NetworkNotifier::stopWaitingForInternetConnection() {
    ReachabilityWatching::instanceForInternet()->stop();
}

void NetworkNotifier::emitLocalConnectionIsChanged() {
    if (!debounceTimer) {
        debounceTimer = new QTimer(this);
        debounceTimer->setSingleShot(true);
        debounceTimer->setInterval(kDebounceMs);
        connect(debounceTimer, &QTimer::timeout, this, [this] {
            qDebug() << "network notifier: local connection is changed!";
            emit localConnectionIsChanged();
        });
    }
    // Starting a running timer restarts it. Changes at 0, 200 and 400 ms thus give one signal, at
    // about 700 ms.
    debounceTimer->start();
}
