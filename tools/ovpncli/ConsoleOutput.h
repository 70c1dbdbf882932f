#pragma once

#include <string>

// What ovpncli writes. Standard output carries only the state texts that the
// engine scans for; standard error carries diagnostics, and since the engine
// reads both through one pipe, a diagnostic must never contain a state text.
class ConsoleOutput {
public:
    static constexpr const char* kConnected = "CONNECTED";
    static constexpr const char* kDisconnected = "DISCONNECTED";
    static constexpr const char* kAuthFailed = "AUTH_FAILED";
    static constexpr const char* kConnectError = "connect error";
    static constexpr const char* kExitingDueToSignal = "Exiting due to signal";

    // One line, written at once without buffering.
    static void printText(const char* text);
    // "ovpncli: " + message, cleaned and masked as below.
    static void printError(const std::string& message);
    // The message as one line of valid UTF-8: control characters become
    // blanks, bytes that are not UTF-8 become '?'.
    static std::string cleanLine(const std::string& message);
    // The message with every state text (and "killall") replaced, in any case.
    static std::string maskStateTexts(const std::string& message);
};
