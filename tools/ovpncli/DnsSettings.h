#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// The DNS servers and search domains that the VPN server pushed, as openvpn
// reports them in the environment of its up event (--management-up-down):
// "dhcp-option DNS|DNS6|DOMAIN|DOMAIN-SEARCH" foreign options and the
// "dns_server_N_address_M" / "dns_search_domain_N" values of openvpn 2.6.
// Only well-formed addresses and domain names are kept, so nothing read from
// the server can add a line of its own to a resolver file or a command.
class DnsSettings {
public:
    using Environment = QList<QPair<QByteArray, QByteArray>>;

    static DnsSettings fromEnvironment(const Environment& environment);

    static bool isAddress(const QByteArray& text);
    static bool isDomain(const QByteArray& text);
    static bool isDeviceName(const QByteArray& text);

    bool isEmpty() const { return servers.isEmpty(); }
    bool operator==(const DnsSettings& other) const {
        return device == other.device && servers == other.servers &&
               searchDomains == other.searchDomains;
    }

    QByteArray device; // the tun device, e.g. "tun0"
    QList<QByteArray> servers;
    QList<QByteArray> searchDomains;
};
