#pragma once

#include <QObject>

#include <functional>

// The screens' one way to the VPN engine's connection state and stop: every
// state the engine reports arrives as stateChanged() on the main thread, and a
// stop never blocks the main thread. A screen connects to stateChanged() with
// itself as the context, so a report that comes after the screen is gone
// reaches nothing.
class VpnEngineLink : public QObject {
    Q_OBJECT
public:
    static VpnEngineLink* shared();

    // Reports 5 and 1 through stateChanged(); `completion` runs on the main
    // thread once the engine's disconnect command has ended.
    void stopVPNConnection(std::function<void()> completion = std::function<void()>());

Q_SIGNALS:
    void stateChanged(int state);

private:
    VpnEngineLink();
};
