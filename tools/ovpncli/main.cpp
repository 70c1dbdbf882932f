// ovpncli CONFIG: runs openvpn on a checked client configuration and prints
// the tunnel's state texts on standard output until it is told to stop.
// ovpncli --stop: ends the calling user's run.
#include "Caller.h"
#include "CleanupGuard.h"
#include "ConsoleOutput.h"
#include "FileDescriptor.h"
#include "OvpnClient.h"
#include "SignalNotifier.h"
#include "StateFolder.h"
#include "StopCommand.h"

#include <QCoreApplication>

#include <cstring>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--stop") == 0) {
        std::string reason;
        const int code = StopCommand::run(Caller::current().uid, StateFolder::kParent, &reason);
        if (code != 0)
            FileDescriptor::writeAll(STDERR_FILENO, "ovpncli: stop failed: " + reason + "\n");
        return code;
    }
    // Before anything else: the guard is forked while there is one thread.
    const bool guarded = CleanupGuard::start();
    // Qt's plain Unix event loop: the glib one costs every start its set-up
    // and ovpncli needs nothing of it. Not passed on to openvpn.
    const bool ownGlibChoice = !qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (ownGlibChoice)
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    if (ownGlibChoice)
        qunsetenv("QT_NO_GLIB");
    SignalNotifier signalNotifier;

    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        ConsoleOutput::printError(QStringLiteral("usage: ovpncli CONFIG | ovpncli --stop"));
        return 2;
    }

    if (!guarded)
        ConsoleOutput::printError(QStringLiteral("no guard: a killed run cannot be cleaned up"));

    OvpnClient::Options options;
#ifdef OVPNCLI_OPENVPN_OVERRIDE
    if (qEnvironmentVariableIsSet("OVPNCLI_OPENVPN"))
        options.openVpnProgram = qEnvironmentVariable("OVPNCLI_OPENVPN");
    if (qEnvironmentVariableIsSet("OVPNCLI_RESOLVECTL"))
        options.resolvectlProgram = qEnvironmentVariable("OVPNCLI_RESOLVECTL");
#endif

    OvpnClient client(options);
    QObject::connect(&signalNotifier, &SignalNotifier::stopRequested, &client, &OvpnClient::stop);
    QObject::connect(
        &client, &OvpnClient::finished, &app, [](int code) { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
    const int code = client.start(args.at(1));
    if (code != OvpnClient::kStarted)
        return code;
    return app.exec();
}
