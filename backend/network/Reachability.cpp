/*
 * Wraps a platform reachability target and translates its raw flags into a verdict. The factories
 * choose the target and the mode together, startNotifier delivers verdicts on changes to the
 * handler, and currentVerdict asks for the state at once. Both ways go through judge, so they
 * agree on what the flags mean.
 */
#include "Reachability.h"

#include "NetworkSettings.h"
#include "SystemConfiguration.h"

#include <QHostAddress>

using platform::ReachabilityTarget;

std::unique_ptr<Reachability> Reachability::reachabilityForLocalConnection() {
    auto target = platform::SystemConfiguration::instance()->createReachabilityWithAddress(
        QHostAddress(QStringLiteral("169.254.0.0")), 0);
    if (!target) {
        return nullptr;
    }
    // The factories reject a null target before constructing, so the other methods use
    // reachabilityRef_ without a check.
    return std::unique_ptr<Reachability>(new Reachability(std::move(target), Local));
}

std::unique_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    auto target = platform::SystemConfiguration::instance()->createReachabilityWithName(
        NetworkSettings::internetProbeHost());
    if (!target) {
        return nullptr;
    }
    return std::unique_ptr<Reachability>(new Reachability(std::move(target), Internet));
}

Reachability::Reachability(std::unique_ptr<ReachabilityTarget> target, int mode)
    : reachabilityRef_(std::move(target))
    , mode_(mode) {}

Reachability::~Reachability() {
    // The callback holds a bare this pointer, so deliveries must end before the object goes.
    stopNotifier();
}

bool Reachability::startNotifier() {
    const bool callbackSet = reachabilityRef_->setCallback([this](quint32 flags) {
        const Verdict verdict = judge(mode_, flags);
        // Flags that settle nothing are dropped here, so a handler receives just Reachable or
        // Unreachable.
        if (verdict != Verdict::Nothing && handler_) {
            handler_(verdict);
        }
    });
    return callbackSet && reachabilityRef_->scheduleWithRunLoop();
}

void Reachability::stopNotifier() {
    reachabilityRef_->unscheduleFromRunLoop();
}

Reachability::Verdict Reachability::currentVerdict() const {
    quint32 flags = 0;
    if (!reachabilityRef_->getFlags(&flags)) {
        return Verdict::Nothing;
    }
    return judge(mode_, flags);
}

// Local mode accepts the reachable bit in any combination, while Internet mode wants it alone. For
// example, kReachable with kConnectionRequired is Reachable in Local mode but Unreachable in
// Internet mode.
Reachability::Verdict Reachability::judge(int mode, quint32 flags) {
    const bool reachable = flags & ReachabilityTarget::kReachable;
    const bool connectionRequired = flags & ReachabilityTarget::kConnectionRequired;
    if (mode == Local) {
        if (reachable) {
            return Verdict::Reachable;
        }
        if (flags == 0 || connectionRequired) {
            return Verdict::Unreachable;
        }
        return Verdict::Nothing;
    }
    if (flags == ReachabilityTarget::kReachable) {
        return Verdict::Reachable;
    }
    if (flags == 0 || connectionRequired) {
        return Verdict::Unreachable;
    }
    return Verdict::Nothing;
}
