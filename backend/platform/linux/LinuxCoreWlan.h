#pragma once

#include "CoreWlan.h"

#include <QMap>

#include <memory>

class QTimer;

namespace platform {

// The Linux stand-in: the first wireless interface of the machine, its
// network name read with the wireless-extensions query; the security is not
// known. Name changes are noticed by looking every few seconds while someone
// observes them.
class LinuxCoreWlan : public CoreWlan {
public:
    LinuxCoreWlan();
    ~LinuxCoreWlan() override;

    std::shared_ptr<WifiInterface> defaultInterface() override;
    int addSsidChangeObserver(Observer observer) override;
    void removeSsidChangeObserver(int token) override;

private:
    void poll();

    QMap<int, Observer> observers_;
    int nextToken_ = 1;
    std::unique_ptr<QTimer> timer_;
    QString lastSsid_;
};

} // namespace platform
