/*
 * Writes the OpenVPN client profile for one country line by line, and checks whether a PEM text
 * can be embedded in its ca block.
 */
#include "ClientConfigText.h"

#include "ProviderData.h"

QString clientConfigText(const ProviderCountry& country, const QByteArray& caPem) {
    // Only the exact text "tcp" selects TCP; any other value, also an empty one, gives udp.
    const QString proto = country.proto == QLatin1String("tcp") ? QStringLiteral("tcp-client")
                                                                : QStringLiteral("udp");
    QString text;
    text += QStringLiteral("client\n");
    text += QStringLiteral("dev tun\n");
    text += QStringLiteral("proto %1\n").arg(proto);
    text += QStringLiteral("remote %1 %2\n").arg(country.host).arg(country.port);
    text += QStringLiteral("nobind\n");
    text += QStringLiteral("resolv-retry infinite\n");
    text += QStringLiteral("persist-key\n");
    text += QStringLiteral("persist-tun\n");
    text += QStringLiteral("remote-cert-tls server\n");
    text += QStringLiteral("data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305\n");
    text += QStringLiteral("verb 3\n");
    text += QStringLiteral("auth-user-pass\n");
    if (!caPem.isEmpty()) {
        text += QStringLiteral("<ca>\n");
        // Trimming leaves exactly one newline before the closing tag.
        text += QString::fromLatin1(caPem.trimmed());
        text += QStringLiteral("\n</ca>\n");
    }
    return text;
}

// Only the outer markers are compared, so a chain of several certificates passes. A '<' is refused
// because it could close the inline block early.
bool isInlineCertificate(const QByteArray& pem) {
    const QByteArray trimmed = pem.trimmed();
    return trimmed.startsWith("-----BEGIN CERTIFICATE-----") &&
           trimmed.endsWith("-----END CERTIFICATE-----") && !trimmed.contains('<') &&
           !trimmed.contains('\0');
}
