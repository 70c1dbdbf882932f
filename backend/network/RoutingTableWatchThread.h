#pragma once

#include <QObject>
#include <QString>

class QProcess;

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

    // Whether one read of the monitor's output reports an added or deleted
    // default route.
    static bool isDefaultRouteChange(const QString& chunk);

signals:
    void routeChanged();

public slots:
    void processNotification();

private:
    QProcess* process_;
};
