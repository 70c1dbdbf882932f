#pragma once

#include <QObject>

// Merges Wi-Fi name, link-local reachability and default-route changes into
// one debounced signal, and offers a one-shot wait for the internet.
class NetworkNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;

    static NetworkNotifier* instance();
    ~NetworkNotifier() override;

signals:
    void localConnectionIsChanged();
    void internetIsEstablished();

public slots:
    void startLocalConnectionWatching();
    void stopLocalConnectionWatching();
    void startWaitingForInternetConnection();
    void stopWaitingForInternetConnection();
    void emitLocalConnectionIsChanged();

private:
    NetworkNotifier();
};
