#pragma once

#include <QObject>

class QThread;
class QTimer;

// Checks once a second, on a thread of its own, whether an OpenVPN process
// runs, and reports each change on the thread the monitor lives on.
class VpnMonitor : public QObject {
    Q_OBJECT
public:
    VpnMonitor();
    ~VpnMonitor() override;

signals:
    void vpnStarted();
    void vpnStopped();

public slots:
    void start();
    void stop();

private slots:
    void emitVpnStarted();
    void emitVpnStopped();

private:
    void check();

    bool m_lastRunning = false;
    QTimer* m_checkTimer;
    QThread* m_monitorThread;
};
