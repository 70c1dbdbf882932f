#pragma once

#include <QString>

// Identifier texts.
class StringAddition {
public:
    // This machine's identifier for the application (platform::PlatformUUID);
    // null when the machine id cannot be read.
    static QString hardwareUUID();
    // 32 characters drawn uniformly from 0-9 and A-Z, followed by "MAC2".
    static QString randomDeviceID();
};
