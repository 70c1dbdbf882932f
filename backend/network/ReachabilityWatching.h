#pragma once

#include <QObject>

#include <memory>

class Reachability;

// Reports reachability changes of the link-local network or the internet
// probe host as signals; one watcher of each as process-wide singletons.
class ReachabilityWatching : public QObject {
    Q_OBJECT
public:
    ReachabilityWatching(int mode, QObject* parent = nullptr);
    ~ReachabilityWatching() override;

    static ReachabilityWatching* instanceForLocal();
    static ReachabilityWatching* instanceForInternet();

    void reachableNotify();
    void unreachableNotify();

signals:
    void isReachable();
    void isUnreachable();

public slots:
    void start(bool singleShot);
    void stop();

private:
    std::unique_ptr<Reachability> reachability_;
    bool singleShot_ = false;
    bool notifying_ = false;
    quint64 starts_ = 0; // tells a pending first report which start it belongs to
};
