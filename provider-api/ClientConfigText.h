#pragma once

#include <QByteArray>
#include <QString>

struct ProviderCountry;

// The OpenVPN client configuration served for one country: plain client
// directives only (no scripts, plugins or up/down commands), one bare
// "auth-user-pass" line that the client points at its credentials file, and
// the CA inline when one is given.
QString clientConfigText(const ProviderCountry& country, const QByteArray& caPem);

// True when the text is one or more PEM certificates that can go inline.
bool isInlineCertificate(const QByteArray& pem);
