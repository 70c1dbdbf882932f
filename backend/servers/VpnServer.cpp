/*
 * Converts a server to and from a one-line XML text through VpnXmlText, matching values by
 * position, so both directions must list the fields in the same order.
 */
#include "VpnServer.h"

#include "VpnXmlText.h"

namespace {
const QString kRoot = QStringLiteral("VpnServer");
}

QString VpnServer::toString() const {
    return VpnXmlText::write(kRoot, {{QStringLiteral("name"), name, false},
                                     {QStringLiteral("host"), host, false},
                                     {QStringLiteral("city"), city, false},
                                     {QStringLiteral("country"), country, false},
                                     {QStringLiteral("state"), state, false}});
}

VpnServer VpnServer::fromString(const QString& text) {
    // The limit of 5 keeps the loop below inside the array of five pointers. With fewer values the
    // remaining fields stay empty.
    const QStringList values = VpnXmlText::read(text, kRoot, 5);
    VpnServer server;
    QString* fields[] = {&server.name, &server.host, &server.city, &server.country, &server.state};
    for (int i = 0; i < values.size(); ++i) {
        *fields[i] = values.at(i);
    }
    return server;
}

bool VpnServer::operator==(const VpnServer& other) const {
    return name == other.name && host == other.host && city == other.city &&
           country == other.country && state == other.state;
}
