#pragma once

#include "CoreWlan.h"
#include "NetlinkMonitor.h"

#include <QMap>

#include <memory>

namespace platform {

// The Linux form: the first wireless interface of the machine, its network
// name and security from nl80211 through iw (the name through the wireless
// extensions where iw is missing; the security is then unknown). Name changes
// are looked for when the kernel tells of a change of the interface's link.
class LinuxCoreWlan : public CoreWlan {
public:
    LinuxCoreWlan();
    ~LinuxCoreWlan() override;

    std::shared_ptr<WifiInterface> defaultInterface() override;
    int addSsidChangeObserver(Observer observer) override;
    void removeSsidChangeObserver(int token) override;

private:
    void lookAgain();

    QMap<int, Observer> observers_;
    int nextToken_ = 1;
    std::unique_ptr<linuxnet::NetlinkMonitor> links_;
    QString lastSsid_;
};

} // namespace platform
