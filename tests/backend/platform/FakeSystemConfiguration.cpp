/*
 * Serves system configuration from memory through small objects that read the test's data at each
 * call. Stores and preferences hold a plain pointer to the fake, which must outlive them, while
 * reachability targets share ownership of a state kept per key. Scheduling a target appends a
 * callback to that state, and report() calls those callbacks directly, before it returns, with no
 * run loop involved.
 */
#include "FakeSystemConfiguration.h"

namespace {

class FakeStore : public platform::DynamicStore {
public:
    explicit FakeStore(const FakeSystemConfiguration* owner)
        : owner_(owner) {}
    QVariantMap copyValue(const QString& key) const override { return owner_->store.value(key); }

private:
    const FakeSystemConfiguration* owner_;
};

class FakePreferences : public platform::NetworkPreferences {
public:
    explicit FakePreferences(const FakeSystemConfiguration* owner)
        : owner_(owner) {}
    QList<platform::NetworkService> copyAllServices() const override { return owner_->services; }

private:
    const FakeSystemConfiguration* owner_;
};

class FakeTarget : public platform::ReachabilityTarget {
public:
    explicit FakeTarget(std::shared_ptr<FakeSystemConfiguration::Reachability> state)
        : state_(std::move(state)) {}
    ~FakeTarget() override { unscheduleFromRunLoop(); }

    bool getFlags(quint32* flags) override {
        *flags = state_->flags;
        // The flags are written even when the query is set to fail, so only the result tells the
        // two cases apart.
        return !state_->queryFails;
    }
    bool setCallback(Callback callback) override {
        callback_ = std::move(callback);
        return true;
    }
    bool scheduleWithRunLoop() override {
        // Drops the token of an earlier schedule, so its entry goes dead and one report reaches
        // this target once, not twice.
        unscheduleFromRunLoop();
        token_ = std::make_shared<bool>(true);
        std::weak_ptr<bool> alive = token_;
        // Copied here, so a callback set later takes effect only at the next scheduling.
        Callback callback = callback_;
        state_->scheduled.append([alive, callback](quint32 flags) {
            if (alive.lock() && callback) {
                callback(flags);
            }
        });
        ++state_->scheduleCount;
        return true;
    }
    bool unscheduleFromRunLoop() override {
        // The entry stays in the state's list; without the token its weak pointer no longer locks
        // and it does nothing.
        token_.reset();
        return true;
    }

private:
    std::shared_ptr<FakeSystemConfiguration::Reachability> state_;
    Callback callback_;
    std::shared_ptr<bool> token_;
};

} // namespace

FakeSystemConfiguration::FakeSystemConfiguration() = default;
FakeSystemConfiguration::~FakeSystemConfiguration() = default;

std::shared_ptr<FakeSystemConfiguration::Reachability>
FakeSystemConfiguration::reachability(const QString& key) {
    auto& state = reachability_[key];
    if (!state) {
        state = std::make_shared<Reachability>();
    }
    return state;
}

void FakeSystemConfiguration::report(const QString& key, quint32 flags) {
    auto state = reachability(key);
    state->flags = flags;
    // A copy, because a callback may schedule again and append to the list being walked.
    const auto callbacks = state->scheduled;
    for (const auto& callback : callbacks) {
        callback(flags);
    }
}

std::unique_ptr<platform::DynamicStore>
FakeSystemConfiguration::createDynamicStore(const QString&) {
    if (storeFails) {
        return nullptr;
    }
    return std::make_unique<FakeStore>(this);
}

std::unique_ptr<platform::NetworkPreferences>
FakeSystemConfiguration::createPreferences(const QString&) {
    if (preferencesFails) {
        return nullptr;
    }
    return std::make_unique<FakePreferences>(this);
}

std::unique_ptr<platform::ReachabilityTarget>
FakeSystemConfiguration::createReachabilityWithAddress(const QHostAddress& address, quint16 port) {
    return makeTarget(address.toString() + QLatin1Char(':') + QString::number(port));
}

std::unique_ptr<platform::ReachabilityTarget>
FakeSystemConfiguration::createReachabilityWithName(const QString& host) {
    return makeTarget(host);
}

std::unique_ptr<platform::ReachabilityTarget>
FakeSystemConfiguration::makeTarget(const QString& key) {
    if (reachabilityFails) {
        return nullptr;
    }
    return std::make_unique<FakeTarget>(reachability(key));
}
