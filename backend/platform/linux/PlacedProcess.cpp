/*
 * Applies the placement, when one was given, in the forked child.
 */
#include "PlacedProcess.h"

#include "ChildPlacement.h"

namespace platform::linuxnet {

void PlacedProcess::setupChildProcess() {
    if (m_placement) {
        m_placement->applyInChild();
    }
}

} // namespace platform::linuxnet
