#pragma once

#include <QObject>

// Reports changes of the Wi-Fi network name while started.
class WiFiWatching : public QObject {
    Q_OBJECT
public:
    // The current watcher; a new one when there is none or it was destroyed.
    static WiFiWatching* instance();
    ~WiFiWatching() override;

signals:
    void WiFiSSIDchanged();

public slots:
    void start();
    void stop();

private:
    WiFiWatching() = default;
};
