// ovpncli CONFIG: runs openvpn on a checked client configuration and prints
// the tunnel's state texts on standard output until it is told to stop.
#include "ConsoleOutput.h"
#include "OvpnClient.h"
#include "SignalNotifier.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    SignalNotifier signalNotifier;

    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        ConsoleOutput::printError(QStringLiteral("usage: ovpncli CONFIG"));
        return 2;
    }

    QString program = QStringLiteral("/usr/sbin/openvpn");
#ifdef OVPNCLI_OPENVPN_OVERRIDE
    if (qEnvironmentVariableIsSet("OVPNCLI_OPENVPN"))
        program = qEnvironmentVariable("OVPNCLI_OPENVPN");
#endif

    OvpnClient client(program);
    QObject::connect(&signalNotifier, &SignalNotifier::stopRequested, &client, &OvpnClient::stop);
    QObject::connect(
        &client, &OvpnClient::finished, &app, [](int code) { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
    if (!client.start(args.at(1)))
        return 2;
    return app.exec();
}
