#pragma once

#include <QDebug>
#include <QMetaType>

// The activation state that the control client sees, sent as a decimal number.
enum ActivationState {
    Disconnected = 0, // not active; the local network is not enabled
    StateSecure = 1,  // not active; the local network is enabled and secured
    Deactivated = 2,  // not active; the local network is enabled but not secured
    Activating = 3,
    Activated = 4,
    Deactivating = 5,
};
Q_DECLARE_METATYPE(ActivationState)

extern const char* const ActivationStateNames[6];

const char* activationStateName(ActivationState state);

QDebug operator<<(QDebug debug, ActivationState state);

// Registers the type for queued calls; safe to call more than once.
void registerActivationStateMetaType();
