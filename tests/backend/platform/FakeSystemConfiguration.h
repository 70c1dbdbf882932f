#pragma once

#include "SystemConfiguration.h"

#include <QMap>

#include <memory>

// A SystemConfiguration whose store, services and reachability the test
// sets. Reachability targets are keyed "address:port" or by host name.
class FakeSystemConfiguration : public platform::SystemConfiguration {
public:
    struct Reachability {
        quint32 flags = 0;
        bool queryFails = false;
        QList<platform::ReachabilityTarget::Callback> scheduled; // one per scheduled target
        int scheduleCount = 0;
    };

    FakeSystemConfiguration();
    ~FakeSystemConfiguration() override;

    bool storeFails = false;
    bool preferencesFails = false;
    bool reachabilityFails = false;
    QMap<QString, QVariantMap> store;
    QList<platform::NetworkService> services;

    // The state of a target key, made on first use.
    std::shared_ptr<Reachability> reachability(const QString& key);
    // Changes the flags and tells every scheduled target of the key.
    void report(const QString& key, quint32 flags);

    std::unique_ptr<platform::DynamicStore> createDynamicStore(const QString& name) override;
    std::unique_ptr<platform::NetworkPreferences> createPreferences(const QString& name) override;
    std::unique_ptr<platform::ReachabilityTarget>
    createReachabilityWithAddress(const QHostAddress& address, quint16 port) override;
    std::unique_ptr<platform::ReachabilityTarget>
    createReachabilityWithName(const QString& host) override;

private:
    std::unique_ptr<platform::ReachabilityTarget> makeTarget(const QString& key);
    QMap<QString, std::shared_ptr<Reachability>> reachability_;
};
