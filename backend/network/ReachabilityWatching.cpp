/*
 * Publishes the verdicts of a Reachability as Qt signals, either continuously or until the target
 * is first reachable. Each of the two shared watchers is created on first use and deleted when the
 * application object goes. A start arms the notifier, and a one-shot start also checks the present
 * state; reports then go through reachableNotify and unreachableNotify.
 */
#include "ReachabilityWatching.h"

#include "Reachability.h"

#include <QCoreApplication>

namespace {

ReachabilityWatching* localWatcher = nullptr;
ReachabilityWatching* internetWatcher = nullptr;

void destroyWatchers() {
    delete localWatcher;
    localWatcher = nullptr;
    delete internetWatcher;
    internetWatcher = nullptr;
}

// Takes the pointer by reference in order to fill in the file's own variable. The clean-up is
// registered just when neither watcher exists yet, as one routine deletes both.
ReachabilityWatching* singleton(ReachabilityWatching*& watcher, int mode) {
    if (!watcher) {
        if (!localWatcher && !internetWatcher) {
            qAddPostRoutine(destroyWatchers);
        }
        watcher = new ReachabilityWatching(mode);
    }
    return watcher;
}

} // namespace

ReachabilityWatching::ReachabilityWatching(int mode, QObject* parent)
    : QObject(parent)
    , reachability_(mode == Reachability::Internet
                        ? Reachability::reachabilityForInternetConnection()
                        : Reachability::reachabilityForLocalConnection()) {
    // If the target could not be made, reachability_ stays null, and start and stop do nothing.
    if (reachability_) {
        reachability_->setHandler([this](Reachability::Verdict verdict) {
            if (verdict == Reachability::Verdict::Reachable) {
                reachableNotify();
            } else {
                unreachableNotify();
            }
        });
    }
}

ReachabilityWatching::~ReachabilityWatching() = default;

ReachabilityWatching* ReachabilityWatching::instanceForLocal() {
    return singleton(localWatcher, Reachability::Local);
}

ReachabilityWatching* ReachabilityWatching::instanceForInternet() {
    return singleton(internetWatcher, Reachability::Internet);
}

void ReachabilityWatching::start(bool singleShot) {
    if (!reachability_) {
        return;
    }
    singleShot_ = singleShot;
    reachability_->startNotifier();
    notifying_ = true;
    const quint64 thisStart = ++starts_;
    // Changes are reported, not states: a one-shot wait that starts while
    // the target is already reachable would otherwise wait for ever.
    if (singleShot && reachability_->currentVerdict() == Reachability::Verdict::Reachable) {
        // Queued, so that the signal comes after start has returned. By then the wait may be over:
        // stop clears notifying_, and a newer start raises starts_. After start, stop, start, the
        // first queued call holds 1, finds 2 and stays silent.
        QMetaObject::invokeMethod(
            this,
            [this, thisStart] {
                if (notifying_ && starts_ == thisStart) {
                    reachableNotify();
                }
            },
            Qt::QueuedConnection);
    }
}

void ReachabilityWatching::stop() {
    if (!reachability_) {
        return;
    }
    reachability_->stopNotifier();
    notifying_ = false;
}

void ReachabilityWatching::reachableNotify() {
    emit isReachable();
    // Just reaching the target ends a one-shot wait; an unreachable report leaves it running.
    if (singleShot_) {
        stop();
    }
}

void ReachabilityWatching::unreachableNotify() {
    emit isUnreachable();
}
