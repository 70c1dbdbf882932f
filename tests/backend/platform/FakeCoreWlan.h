/*
 * Keeps Wi-Fi state in memory, so code that uses the platform interface can be driven without
 * hardware. Editing the fields notifies nobody: a test changes them first and then calls
 * postSsidChanged(), and observers read the new values back through defaultInterface().
 */
#pragma once

#include "CoreWlan.h"

#include <QMap>

// A CoreWLAN whose Wi-Fi interface the test sets and whose name-change
// notice the test posts.
class FakeCoreWlan : public platform::CoreWlan {
public:
    struct Interface : platform::WifiInterface {
        QString name = QStringLiteral("en1");
        QString currentSsid;
        qint64 currentSecurity = 0;
        QString interfaceName() const override { return name; }
        QString ssid() const override { return currentSsid; }
        qint64 security() const override { return currentSecurity; }
    };

    std::shared_ptr<Interface> interface; // null: no Wi-Fi hardware
    int observersAdded = 0;

    std::shared_ptr<platform::WifiInterface> defaultInterface() override { return interface; }
    int addSsidChangeObserver(Observer observer) override {
        ++observersAdded;
        observers_.insert(nextToken_, std::move(observer));
        return nextToken_++;
    }
    void removeSsidChangeObserver(int token) override { observers_.remove(token); }

    int observerCount() const { return observers_.size(); }
    void postSsidChanged() {
        // Iterates over a copy, so an observer may add or remove observers while it runs; one
        // removed during the round is still called in it.
        const auto observers = observers_;
        for (const auto& observer : observers) {
            observer();
        }
    }

private:
    QMap<int, Observer> observers_;
    // Counts up from 1 and is not wound back by a removal, so a stale token removes nothing.
    int nextToken_ = 1;
};
