// ovpncli's reading of openvpn's management lines into the texts it prints.
// Lines "#stop" and "#end" stand for a stop request and the end of openvpn.
// Whatever openvpn says: CONNECTED and DISCONNECTED alternate, a final text
// (AUTH_FAILED, "connect error", "Exiting due to signal") is the last one,
// no diagnostic that ovpncli prints moves the engine's state, and every DNS
// value that goes into the system is a plain address or domain name.
#include "ConsoleOutput.h"
#include "FuzzSupport.h"
#include "ManagementState.h"
#include "ZRVPNOutputParser.h"

#include <cstring>

namespace {

bool isFinal(const char* text) {
    return std::strcmp(text, ConsoleOutput::kAuthFailed) == 0 ||
           std::strcmp(text, ConsoleOutput::kConnectError) == 0 ||
           std::strcmp(text, ConsoleOutput::kExitingDueToSignal) == 0;
}

// The diagnostic as ovpncli prints it to the pipe the engine reads.
QString printed(const std::string& diagnostic) {
    return QString::fromStdString(
        "ovpncli: " + ConsoleOutput::maskStateTexts(ConsoleOutput::cleanLine(diagnostic)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ManagementState state;
    bool connected = false;
    bool finished = false;
    bool ended = false;
    bool stopRequested = false;
    bool exitedOnSignal = false;
    for (const QByteArray& line : fuzz::bytes(data, size).split('\n')) {
        ManagementState::Reaction reaction;
        if (line == "#stop") {
            reaction = state.stopRequested();
            stopRequested = true;
        } else if (line == "#end") {
            reaction = state.openVpnEnded();
        } else {
            reaction = state.handleLine(line.toStdString());
        }
        for (const char* text : reaction.texts) {
            FUZZ_CHECK(!finished && !ended);
            if (std::strcmp(text, ConsoleOutput::kConnected) == 0) {
                FUZZ_CHECK(!connected);
                connected = true;
            } else if (std::strcmp(text, ConsoleOutput::kDisconnected) == 0) {
                FUZZ_CHECK(connected);
                connected = false;
            } else {
                FUZZ_CHECK(isFinal(text));
                if (std::strcmp(text, ConsoleOutput::kExitingDueToSignal) == 0) {
                    FUZZ_CHECK(stopRequested);
                    exitedOnSignal = true;
                }
                finished = true;
                connected = false; // a final text also ends the connection
            }
        }
        if (reaction.applyDns) {
            for (const std::string& server : reaction.applyDns->servers) {
                FUZZ_CHECK(DnsSettings::isAddress(server));
                FUZZ_CHECK(server.find_first_not_of("0123456789abcdefABCDEF:.") ==
                           std::string::npos);
            }
            for (const std::string& domain : reaction.applyDns->searchDomains) {
                FUZZ_CHECK(DnsSettings::isDomain(domain));
                FUZZ_CHECK(
                    domain.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUV"
                                             "WXYZ0123456789.-") == std::string::npos);
            }
            FUZZ_CHECK(reaction.applyDns->device.empty() ||
                       DnsSettings::isDeviceName(reaction.applyDns->device));
        }
        if (!reaction.diagnostic.empty()) {
            FUZZ_CHECK(ZRVPNOutputParser::statusForOutput(printed(reaction.diagnostic)) ==
                       ZRVPNOutputParser::NoChange);
        }
        if (line == "#end") {
            FUZZ_CHECK(!connected);
            ended = true;
        }
        FUZZ_CHECK(state.exitCode() == (exitedOnSignal ? 0 : 1));
    }
    return 0;
}
