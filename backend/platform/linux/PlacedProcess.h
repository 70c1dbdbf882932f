#pragma once

#include <QProcess>

namespace rootbase {
class ChildPlacement;
}

namespace platform::linuxnet {

// A QProcess whose child, between fork and exec, takes the steps a
// rootbase::ChildPlacement prepared: the system's limits and control groups
// out of the caller's reach. Only async-signal-safe calls run there.
class PlacedProcess : public QProcess {
public:
    explicit PlacedProcess(const rootbase::ChildPlacement* placement)
        : m_placement(placement) {}

protected:
    void setupChildProcess() override;

private:
    const rootbase::ChildPlacement* m_placement;
};

} // namespace platform::linuxnet
