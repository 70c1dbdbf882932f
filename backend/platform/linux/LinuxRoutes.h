#pragma once

#include "Routes.h"

namespace platform {

// The routing table of Linux: read with "ip -json", repaired with
// "ip route del/replace", its changes from the kernel's routing socket.
class LinuxRoutes : public Routes {
public:
    bool defaultRoutes(QList<DefaultRoute>* routes) override;
    bool deleteDefaultRoute(const DefaultRoute& route) override;
    bool addDefaultRoute(const QString& gateway) override;
    std::unique_ptr<RouteMonitor> createMonitor() override;
};

} // namespace platform
