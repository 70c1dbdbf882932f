#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace platform {
class RouteMonitor;
}

// Runs the system's route monitor and reports default-route changes. Despite
// its name it lives on the caller's (main) thread and starts no thread.
class RoutingTableWatchThread : public QObject {
    Q_OBJECT
public:
    explicit RoutingTableWatchThread(QObject* parent = nullptr);
    ~RoutingTableWatchThread() override;

    void start();
    void run();
    void terminate();

signals:
    void routeChanged();

public slots:
    void processNotification(const QString& text);

private:
    std::unique_ptr<platform::RouteMonitor> monitor_;
};
