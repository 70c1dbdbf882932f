#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// Turns process signals (SIGTERM, SIGINT, SIGHUP) into a Qt signal on the main thread,
// so that they end the application through its usual road instead of killing
// it where it stands. The handler only writes the signal's number to a pipe.
class UnixSignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit UnixSignalWatcher(const QList<int>& signalNumbers, QObject* parent = nullptr);
    // Puts the default handling back.
    ~UnixSignalWatcher() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readSignals();

    QList<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
};
