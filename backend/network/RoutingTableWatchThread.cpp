/*
 * Relays the platform's default-route notices as a Qt signal. The constructor creates the monitor
 * and connects it, start() sets it going, and a notice is logged and passed on as routeChanged()
 * without its text.
 */
#include "RoutingTableWatchThread.h"

#include "Routes.h"

#include <QDebug>

RoutingTableWatchThread::RoutingTableWatchThread(QObject* parent)
    : QObject(parent)
    , monitor_(platform::Routes::instance()->createMonitor()) {
    connect(monitor_.get(), &platform::RouteMonitor::defaultRouteChanged, this,
            &RoutingTableWatchThread::processNotification);
}

// Defaulted here because the header only forward-declares RouteMonitor, and unique_ptr needs the
// complete type to delete it.
RoutingTableWatchThread::~RoutingTableWatchThread() = default;

void RoutingTableWatchThread::start() {
    run();
}

void RoutingTableWatchThread::run() {
    QString what;
    if (!monitor_->start(&what)) {
        qWarning() << "Route monitor : cannot watch the routing table";
    }
    qDebug() << "Route monitor : started" << what;
}

void RoutingTableWatchThread::terminate() {
    monitor_->stop();
    qDebug() << "Route monitor : terminated ";
}

void RoutingTableWatchThread::processNotification(const QString& text) {
    qDebug() << "Route monitor: NOTIFICATION FOUND";
    qDebug() << text;
    emit routeChanged();
}
