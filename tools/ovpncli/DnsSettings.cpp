#include "DnsSettings.h"

#include <QMap>
#include <QRegularExpression>

#include <arpa/inet.h>

namespace {

constexpr int kMaxServers = 8;
constexpr int kMaxDomains = 8;

// "foreign_option_12" -> 12, "dns_server_1_address_2" -> 1002; -1 otherwise.
int optionOrder(const QByteArray& name, const QByteArray& prefix) {
    if (!name.startsWith(prefix))
        return -1;
    bool ok = false;
    const int n = name.mid(prefix.size()).toInt(&ok);
    return ok && n >= 0 ? n : -1;
}

void addUnique(QList<QByteArray>* list, const QByteArray& value, int limit) {
    if (!list->contains(value) && list->size() < limit)
        list->append(value);
}

} // namespace

bool DnsSettings::isAddress(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 45)
        return false;
    unsigned char buffer[16];
    const QByteArray z = text + '\0';
    return ::inet_pton(AF_INET, z.constData(), buffer) == 1 ||
           ::inet_pton(AF_INET6, z.constData(), buffer) == 1;
}

bool DnsSettings::isDomain(const QByteArray& text) {
    static const QRegularExpression label(
        QStringLiteral("\\A[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\z"));
    QByteArray name = text;
    if (name.endsWith('.'))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    for (const QByteArray& part : name.split('.')) {
        if (!label.match(QString::fromLatin1(part)).hasMatch())
            return false;
    }
    return true;
}

bool DnsSettings::isDeviceName(const QByteArray& text) {
    static const QRegularExpression device(QStringLiteral("\\A[A-Za-z0-9_.-]{1,15}\\z"));
    return text != "." && text != ".." && device.match(QString::fromLatin1(text)).hasMatch();
}

DnsSettings DnsSettings::fromEnvironment(const Environment& environment) {
    DnsSettings settings;
    QMap<int, QByteArray> foreign;    // foreign_option_N, in N order
    QMap<int, QByteArray> dnsServers; // dns_server_N_address_M
    QMap<int, QByteArray> dnsDomains; // dns_search_domain_N
    static const QRegularExpression serverAddress(
        QStringLiteral("\\Adns_server_([0-9]{1,4})_address_([0-9]{1,3})\\z"));
    for (const auto& entry : environment) {
        const QByteArray& name = entry.first;
        const QByteArray value = entry.second.trimmed();
        if (name == "dev") {
            if (isDeviceName(value))
                settings.device = value;
        } else if (optionOrder(name, "foreign_option_") >= 0) {
            foreign.insert(optionOrder(name, "foreign_option_"), value);
        } else if (optionOrder(name, "dns_search_domain_") >= 0) {
            dnsDomains.insert(optionOrder(name, "dns_search_domain_"), value);
        } else {
            const auto m = serverAddress.match(QString::fromLatin1(name));
            if (m.hasMatch())
                dnsServers.insert(m.captured(1).toInt() * 1000 + m.captured(2).toInt(), value);
        }
    }
    for (const QByteArray& option : qAsConst(foreign)) {
        const QList<QByteArray> words = option.simplified().split(' ');
        if (words.size() != 3 || words.at(0) != "dhcp-option")
            continue;
        const QByteArray& kind = words.at(1);
        const QByteArray& value = words.at(2);
        if ((kind == "DNS" || kind == "DNS6") && isAddress(value))
            addUnique(&settings.servers, value, kMaxServers);
        else if ((kind == "DOMAIN" || kind == "DOMAIN-SEARCH") && isDomain(value))
            addUnique(&settings.searchDomains, value, kMaxDomains);
    }
    for (const QByteArray& value : qAsConst(dnsServers)) {
        if (isAddress(value))
            addUnique(&settings.servers, value, kMaxServers);
    }
    for (const QByteArray& value : qAsConst(dnsDomains)) {
        if (isDomain(value))
            addUnique(&settings.searchDomains, value, kMaxDomains);
    }
    return settings;
}
