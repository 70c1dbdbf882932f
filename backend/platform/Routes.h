#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace platform {

// One IPv4 default route of the main routing table.
struct DefaultRoute {
    QString gateway;
    QString interfaceName;
    qint64 metric = 0;
};

// Tells of added and deleted default routes from start() until stop().
class RouteMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False when the changes cannot be watched; what names the watch for the log.
    virtual bool start(QString* what) = 0;
    virtual void stop() = 0;

signals:
    // description tells the change for the log.
    void defaultRouteChanged(const QString& description);
};

// The machine's routing table as the service reads and repairs it.
class Routes {
public:
    virtual ~Routes() = default;

    // The default routes, the one in use first; false when the table could not be read.
    virtual bool defaultRoutes(QList<DefaultRoute>* routes) = 0;
    // True when the command ran and succeeded.
    virtual bool deleteDefaultRoute(const DefaultRoute& route) = 0;
    virtual bool addDefaultRoute(const QString& gateway) = 0;
    virtual std::unique_ptr<RouteMonitor> createMonitor() = 0;

    // The implementation in use: the machine's, unless another was installed.
    static Routes* instance();
    // Installs an implementation (not owned); nullptr goes back to the machine's.
    static void setInstance(Routes* routes);
};

} // namespace platform
