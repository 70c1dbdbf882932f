#pragma once

#include "Error.h"

#include <QString>

// The machine's hardware model.
class ZRDevice {
public:
    // The model name of the machine (platform::HardwareModel), "" when the
    // firmware names none. The error out-parameter is never filled.
    static QString modelIdentifierWithError(platform::Error* error = nullptr);
};
