#pragma once

#include <QObject>

class QSocketNotifier;

// Delivers SIGTERM, SIGINT and SIGHUP to the event loop as stopRequested()
// (the handler only writes to a pipe). SIGPIPE is ignored: a closed output
// pipe must not kill ovpncli before it has ended its openvpn.
class SignalNotifier : public QObject {
    Q_OBJECT
public:
    explicit SignalNotifier(QObject* parent = nullptr);
    ~SignalNotifier() override;

signals:
    void stopRequested();

private:
    static void handle(int signal);
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};
