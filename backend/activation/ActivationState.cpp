/*
 * Turns activation states into readable names for log output and registers their type so that
 * queued signals can carry them.
 */
#include "ActivationState.h"

// Indexed by the enum's value, so both must keep the same order.
const char* const ActivationStateNames[6] = {"Disconnected", "StateSecure", "Deactivated",
                                             "Activating",   "Activated",   "Deactivating"};

const char* activationStateName(ActivationState state) {
    const int index = int(state);
    return index >= 0 && index < 6 ? ActivationStateNames[index] : "Unknown";
}

QDebug operator<<(QDebug debug, ActivationState state) {
    QDebugStateSaver saver(debug);
    debug.noquote() << activationStateName(state);
    return debug;
}

void registerActivationStateMetaType() {
    qRegisterMetaType<ActivationState>("ActivationState");
}
