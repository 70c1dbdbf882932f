#pragma once

#include <QString>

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
    // "ovpncli: " + message, state texts masked, control characters dropped.
    static void printError(const QString& message);
    // The message with every state text (and "killall") replaced, in any case.
    static QString maskStateTexts(QString message);
};
