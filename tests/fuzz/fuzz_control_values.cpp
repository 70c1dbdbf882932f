// The value texts of the control protocol: the activation's credentials, the
// server and cluster texts and their lists, and the host check that decides
// what reaches openvpn. Any text reads without fault; a server or cluster
// read back from its text equals what was written.
#include "command_handlers.h"
#include "FuzzSupport.h"
#include "openvpn_manager.h"
#include "VpnAuthData.h"
#include "VpnCluster.h"
#include "VpnServer.h"

namespace {

// A text that the one-line XML form carries unchanged: no line feed (the form
// has none) and only characters that XML allows.
bool travels(const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        const ushort u = c.unicode();
        if ((u < 0x20 && u != '\t') || c.isSurrogate() || u == 0xfffe || u == 0xffff) {
            return false;
        }
    }
    return true;
}

void checkHost(const QString& host) {
    if (!openvpn_manager::isValidHost(host)) {
        return;
    }
    FUZZ_CHECK(!host.isEmpty() && host.size() <= 253 && !host.startsWith(QLatin1Char('-')));
    FUZZ_CHECK(host.count(QLatin1Char('%')) <= 1);
    for (const QChar c : host) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             QStringLiteral(".:-_%").contains(c);
        FUZZ_CHECK(allowed);
    }
}

void checkServer(const VpnServer& server) {
    if (travels(server.name) && travels(server.host) && travels(server.city) &&
        travels(server.country) && travels(server.state)) {
        FUZZ_CHECK(VpnServer::fromString(server.toString()) == server);
    }
}

void checkCluster(const VpnCluster& cluster) {
    bool servable =
        travels(cluster.name) && travels(cluster.description) && travels(cluster.country);
    for (const QString& name : cluster.servers) {
        // Server names are joined with "<separator>"; an empty one is dropped.
        servable = servable && travels(name) && !name.isEmpty() &&
                   !name.contains(QLatin1String("<separator>"));
    }
    if (servable) {
        FUZZ_CHECK(VpnCluster::fromString(cluster.toString()) == cluster);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(input);

    const VpnAuthData auth = vpnAuthDataFromString(text);
    checkHost(auth.host);
    checkHost(text);
    checkServer(VpnServer::fromString(text));
    checkCluster(VpnCluster::fromString(text));
    for (const QString& piece : splitListText(text)) {
        FUZZ_CHECK(!piece.isEmpty() && !piece.contains(QLatin1String("<<<>>>")));
        checkServer(VpnServer::fromString(piece));
        checkCluster(VpnCluster::fromString(piece));
    }

    // Fields taken from the input, written and read back.
    QStringList fields;
    for (const QByteArray& part : fuzz::pieces(input)) {
        fields.append(QString::fromUtf8(part));
    }
    while (fields.size() < 5) {
        fields.append(QString());
    }
    checkServer(VpnServer{fields.at(0), fields.at(1), fields.at(2), fields.at(3), fields.at(4)});
    checkCluster(VpnCluster{fields.at(0), fields.at(1), fields.at(2), fields.mid(3)});
    return 0;
}
