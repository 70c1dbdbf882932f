#pragma once

#include "Routes.h"

namespace platform {

// The routing table through the macOS tools: netstat, route and its monitor.
// Built into the test build only, where the tools are the stand-ins.
class MacToolsRoutes : public Routes {
public:
    bool defaultRoutes(QList<DefaultRoute>* routes) override;
    bool deleteDefaultRoute(const DefaultRoute& route) override;
    bool addDefaultRoute(const QString& gateway) override;
    std::unique_ptr<RouteMonitor> createMonitor() override;
};

} // namespace platform
