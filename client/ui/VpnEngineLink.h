#pragma once

#include <QObject>

// The screens' one way to the VPN engine's connection state: every state the
// engine reports arrives as stateChanged() on the main thread. A screen
// connects to stateChanged() with itself as the context, so a report that
// comes after the screen is gone reaches nothing. The stop is the engine's
// own (ZRVPNManager::stopVPNConnection): it never blocks the main thread, and
// each road decides on its outcome.
class VpnEngineLink : public QObject {
    Q_OBJECT
public:
    static VpnEngineLink* shared();

Q_SIGNALS:
    void stateChanged(int state);

private:
    VpnEngineLink();
};
