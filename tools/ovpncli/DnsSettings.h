#pragma once

#include <string>
#include <utility>
#include <vector>

// The DNS servers and search domains that the VPN server pushed, as openvpn
// reports them in the environment of its up event (--management-up-down):
// "dhcp-option DNS|DNS6|DOMAIN|DOMAIN-SEARCH" foreign options and the
// "dns_server_N_address_M" / "dns_search_domain_N" values of openvpn 2.6.
// Only well-formed addresses and domain names are kept, so nothing read from
// the server can add a line of its own to a resolver file or a command.
class DnsSettings {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    static DnsSettings fromEnvironment(const Environment& environment);

    static bool isAddress(const std::string& text);
    static bool isDomain(const std::string& text);
    static bool isDeviceName(const std::string& text);

    bool isEmpty() const { return servers.empty(); }
    bool operator==(const DnsSettings& other) const {
        return device == other.device && servers == other.servers &&
               searchDomains == other.searchDomains;
    }
    bool operator!=(const DnsSettings& other) const { return !(*this == other); }

    std::string device; // the tun device, e.g. "tun0"
    std::vector<std::string> servers;
    std::vector<std::string> searchDomains;
};
