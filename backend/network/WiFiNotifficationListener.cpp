/*
 * Turns the platform's SSID-change notices into WiFiWatching's signal, and holds a shared Wi-Fi
 * interface that starts as the platform's default one.
 */
#include "WiFiNotifficationListener.h"

#include "CoreWlan.h"
#include "WiFiWatching.h"

WiFiNotifficationListener::WiFiNotifficationListener() {
    observerToken_ =
        platform::CoreWlan::instance()->addSsidChangeObserver([this] { handleNotification(); });
    setWirelessInterface(platform::CoreWlan::instance()->defaultInterface());
}

WiFiNotifficationListener::~WiFiNotifficationListener() {
    // The observer captured this, so it must be unregistered before the object goes.
    platform::CoreWlan::instance()->removeSsidChangeObserver(observerToken_);
}

// The notice may come from another thread: the property is read and written
// atomically.
std::shared_ptr<platform::WifiInterface> WiFiNotifficationListener::wirelessInterface() const {
    return std::atomic_load(&wirelessInterface_);
}

void WiFiNotifficationListener::setWirelessInterface(
    std::shared_ptr<platform::WifiInterface> interface) {
    std::atomic_store(&wirelessInterface_, std::move(interface));
}

void WiFiNotifficationListener::handleNotification() {
    // instance() creates a watcher if there is none, so the emit has an object to work on.
    emit WiFiWatching::instance()->WiFiSSIDchanged();
}
