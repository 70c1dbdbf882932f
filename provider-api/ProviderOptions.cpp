/*
 * Walks the argument list once, filling ProviderOptions, and then checks the rules that span
 * several options. Options with special handling have their own branches, while plain text options
 * go through a table of member pointers. The final checks wait until the loop ends, so the order
 * of options on the command line does not matter. Without a certificate, only a loopback bind
 * address is accepted.
 */
#include "ProviderOptions.h"

#include <arpa/inet.h>

namespace {

// Moves the caller's index onto the value, so the loop does not read it as an option. With "--port
// 8080" at index 0, i becomes 1 and the loop goes on at 2. The next argument is taken whatever it
// looks like, even if it begins with "--".
bool takeValue(const QStringList& args, int& i, QString& value, QString& error) {
    if (i + 1 >= args.size()) {
        error = QStringLiteral("option %1 needs a value").arg(args.at(i));
        return false;
    }
    value = args.at(++i);
    return true;
}

} // namespace

bool isLoopbackAddress(const QString& address) {
    if (address == QLatin1String("localhost"))
        return true;
    // Characters outside Latin-1 cannot form a valid address, so losing them here only makes
    // inet_pton refuse the text.
    const QByteArray text = address.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    // Other host names are not looked up, so they count as non-loopback even if they would resolve
    // to 127.0.0.1.
    return false;
}

bool parseProviderOptions(const QStringList& args, ProviderOptions& options, QString& error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        QString value;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // Only sets a flag: parsing goes on, and a later bad option still makes the call fail.
            options.help = true;
        } else if (arg == QLatin1String("--test-control")) {
            options.testControl = true;
        } else if (arg == QLatin1String("--port")) {
            if (!takeValue(args, i, value, error))
                return false;
            bool ok = false;
            const int port = value.toInt(&ok);
            // Port 0 is allowed and makes the server take any free port when it binds.
            if (!ok || port < 0 || port > 65535) {
                error = QStringLiteral("--port: not a port number: %1").arg(value);
                return false;
            }
            options.port = port;
        } else if (arg == QLatin1String("--fault")) {
            if (!takeValue(args, i, value, error))
                return false;
            QString faultError;
            if (!addFaultSpec(options.faults, value, faultError)) {
                error = QStringLiteral("--fault %1: %2").arg(value, faultError);
                return false;
            }
        } else {
            // Each row ties an option name to the member it fills, so a new text option needs just
            // one row here. A repeated option overwrites the earlier value.
            static const struct {
                const char* name;
                QString ProviderOptions::*field;
            } textOptions[] = {
                {"--bind", &ProviderOptions::bind},
                {"--cert", &ProviderOptions::certFile},
                {"--key", &ProviderOptions::keyFile},
                {"--data", &ProviderOptions::dataFile},
                {"--accounts", &ProviderOptions::accountsFile},
                {"--vpn-ca", &ProviderOptions::vpnCaFile},
                {"--latest-version", &ProviderOptions::latestVersion},
                {"--package", &ProviderOptions::packageFile},
                {"--signing-key", &ProviderOptions::signingKeyFile},
            };
            bool known = false;
            for (const auto& option : textOptions) {
                if (arg != QLatin1String(option.name))
                    continue;
                if (!takeValue(args, i, value, error))
                    return false;
                // An empty field stands for "not given" elsewhere, as in useTls(), so an explicit
                // empty value must not pass as one.
                if (value.isEmpty()) {
                    error = QStringLiteral("option %1 needs a non-empty value").arg(arg);
                    return false;
                }
                options.*option.field = value;
                known = true;
                break;
            }
            if (!known) {
                error = QStringLiteral("unknown option: %1").arg(arg);
                return false;
            }
        }
    }
    // The two tests differ exactly when one of the files is given without the other.
    if (options.certFile.isEmpty() != options.keyFile.isEmpty()) {
        error = QStringLiteral("--cert and --key go together");
        return false;
    }
    if (!options.useTls() && !isLoopbackAddress(options.bind)) {
        error =
            QStringLiteral("refusing plain HTTP on the non-loopback address %1: give --cert and "
                           "--key")
                .arg(options.bind);
        return false;
    }
    return true;
}

// Written by hand, so a change to the parser has to be repeated here. The OP words are the route
// names of matchProviderRoute.
QString providerUsage() {
    return QStringLiteral(
        "usage: provider-api [--port N] [--bind ADDR] [--cert FILE --key FILE]\n"
        "                    [--data FILE] [--accounts FILE] [--vpn-ca FILE]\n"
        "                    [--latest-version TEXT] [--package FILE] [--signing-key FILE]\n"
        "                    [--fault OP:KIND[=VALUE]]... [--test-control]\n"
        "  OP: labelsettings create installstats iptocountry serverlist serverovpn\n"
        "      latest package signature probe\n"
        "  KIND: status=N | body=malformed|array|string|empty|missing-keys|\n"
        "        wrong-types|raw:TEXT | delay=MS | drop\n"
        "  Without --cert/--key plain HTTP, on a loopback address only.\n");
}
