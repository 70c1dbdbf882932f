#pragma once

#include "WifiInterface.h"

#include <memory>

// Listens for the system's notice that the Wi-Fi network name changed and
// passes it on as WiFiWatching's signal. Registered for as long as it lives.
class WiFiNotifficationListener {
public:
    WiFiNotifficationListener();
    ~WiFiNotifficationListener();
    WiFiNotifficationListener(const WiFiNotifficationListener&) = delete;
    WiFiNotifficationListener& operator=(const WiFiNotifficationListener&) = delete;

    std::shared_ptr<platform::WifiInterface> wirelessInterface() const;
    void setWirelessInterface(std::shared_ptr<platform::WifiInterface> interface);

    void handleNotification();

private:
    std::shared_ptr<platform::WifiInterface> wirelessInterface_;
    int observerToken_;
};
