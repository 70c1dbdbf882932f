// ovpncli CONFIG: runs openvpn on a checked client configuration and prints
// the tunnel's state texts on standard output until it is told to stop.
// ovpncli --stop: ends the calling user's run.
#include "Caller.h"
#include "CallerDescriptors.h"
#include "CleanupGuard.h"
#include "ConsoleOutput.h"
#include "EventLoop.h"
#include "OvpnClient.h"
#include "SignalNotifier.h"
#include "StateFolder.h"
#include "StopCommand.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--stop") == 0) {
        std::string reason;
        const int code = StopCommand::run(Caller::current().uid, StateFolder::kParent, &reason);
        if (code != 0)
            ConsoleOutput::printError("stop failed: " + reason);
        return code;
    }
    if (argc != 2) {
        ConsoleOutput::printError("usage: ovpncli CONFIG | ovpncli --stop");
        return 2;
    }
    // A file of the caller's FUSE file system that never answers would hold
    // ovpncli, its openvpn and its cleanup guard at a write or a close for
    // good, the machine's DNS left pointing at the tunnel.
    const int holding = rootbase::CallerDescriptors::firstHolding();
    if (holding >= 0) {
        if (holding != 2)
            ConsoleOutput::printError("run refused: its " +
                                      rootbase::CallerDescriptors::nameOf(holding) +
                                      " is a file of a FUSE file system");
        return 2;
    }
    // Before anything else: the guard is forked while there is one thread.
    const bool guarded = CleanupGuard::start();
    if (!guarded)
        ConsoleOutput::printError("no guard: a killed run cannot be cleaned up");

    OvpnClient::Options options;
#ifdef OVPNCLI_OPENVPN_OVERRIDE
    if (const char* program = std::getenv("OVPNCLI_OPENVPN"))
        options.openVpnProgram = program;
    if (const char* program = std::getenv("OVPNCLI_RESOLVECTL"))
        options.resolvectlProgram = program;
#endif

    EventLoop loop;
    OvpnClient client(options, loop);
    const SignalNotifier signals(loop, [&client] { client.stop(); });
    client.setFinishedHandler([&loop](int code) { loop.quit(code); });
    const int code = client.start(argv[1]);
    if (code != OvpnClient::kStarted)
        return code;
    return loop.run();
}
