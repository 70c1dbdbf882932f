/*
 * Picks the device, DNS servers and search domains out of environment entries. fromEnvironment
 * first sorts the values into maps keyed by the number in their names, so the order of the
 * environment does not matter. It then checks each value and adds it to lists without duplicates,
 * foreign options before the dns_ values. The is... checks stand on their own, so other code can
 * apply the same rules to a single text.
 */
#include "DnsSettings.h"

#include "Text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <map>

namespace {

constexpr size_t kMaxServers = 8;
constexpr size_t kMaxDomains = 8;

bool allOf(const std::string& text, const char* characters) {
    return text.find_first_not_of(characters) == std::string::npos;
}

// A decimal number of at most 9 digits, or -1.
int smallNumber(const std::string& text) {
    // Nine digits stay below the limit of a 32-bit int, so atoi cannot overflow.
    if (text.empty() || text.size() > 9 || !allOf(text, "0123456789"))
        return -1;
    return std::atoi(text.c_str());
}

// "foreign_option_12" -> 12; -1 otherwise.
int optionOrder(const std::string& name, const std::string& prefix) {
    // A name shorter than the prefix compares unequal too, so the substr below never starts past
    // the end. The bare prefix leaves an empty number, which gives -1.
    if (name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    return smallNumber(name.substr(prefix.size()));
}

// "dns_server_1_address_2" -> 1002; -1 otherwise.
int serverAddressOrder(const std::string& name) {
    const std::string prefix = "dns_server_";
    const std::string middle = "_address_";
    const size_t at = name.find(middle, prefix.size());
    if (name.compare(0, prefix.size(), prefix) != 0 || at == std::string::npos)
        return -1;
    const std::string server = name.substr(prefix.size(), at - prefix.size());
    const std::string address = name.substr(at + middle.size());
    // With at most three digits the address stays below 1000 and cannot run into the next server's
    // keys: server 1 ends at 1999, server 2 starts at 2000. The largest key, 9999999, fits an int.
    if (server.size() > 4 || address.size() > 3 || smallNumber(server) < 0 ||
        smallNumber(address) < 0)
        return -1;
    return smallNumber(server) * 1000 + smallNumber(address);
}

// Once the list is full, later values are dropped without notice, so those added first win.
// Duplicates are found by exact text: "A.example" and "a.example" both stay.
void addUnique(std::vector<std::string>* list, const std::string& value, size_t limit) {
    if (std::find(list->begin(), list->end(), value) == list->end() && list->size() < limit)
        list->push_back(value);
}

// The words of an option; empty when it holds anything but printable ASCII
// and single blanks between words.
std::vector<std::string> words(const std::string& option) {
    std::vector<std::string> result;
    std::string word;
    for (const char c : option) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e)
            return {};
        // An empty word is not stored, so leading, trailing and repeated blanks add nothing.
        if (c == ' ') {
            if (!word.empty())
                result.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        result.push_back(word);
    return result;
}

} // namespace

bool DnsSettings::isAddress(const std::string& text) {
    // inet_pton reads up to a NUL: only the characters of an address may be in it.
    if (text.empty() || text.size() > 45 || !allOf(text, "0123456789abcdefABCDEF:."))
        return false;
    // 16 bytes hold an IPv6 address, the larger of the two; only the verdict of inet_pton is used.
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

bool DnsSettings::isDomain(const std::string& text) {
    std::string name = text;
    // One final dot, the mark of a fully qualified name, is dropped for the check only; the
    // caller's text keeps it. A lone "." becomes empty and is refused.
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name.empty() || name.size() > 253)
        return false;
    const char* const inner = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-";
    for (const std::string& label : Text::split(name, '.')) {
        // The empty label catches a leading dot and doubled dots, as in "a..b".
        if (label.empty() || label.size() > 63 || !allOf(label, inner) || label.front() == '-' ||
            label.back() == '-')
            return false;
    }
    return true;
}

// Linux interface names have at most 15 characters. A leading '-' could be taken for an option on
// a command line, and without '/' and the two dot names the text stays a single path component.
bool DnsSettings::isDeviceName(const std::string& text) {
    return !text.empty() && text.size() <= 15 && text.front() != '-' && text != "." &&
           text != ".." &&
           allOf(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-");
}

DnsSettings DnsSettings::fromEnvironment(const Environment& environment) {
    DnsSettings settings;
    // An int key sorts foreign_option_2 before foreign_option_10, which sorting by name would not.
    std::map<int, std::string> foreign;    // foreign_option_N, in N order
    std::map<int, std::string> dnsServers; // dns_server_N_address_M
    std::map<int, std::string> dnsDomains; // dns_search_domain_N
    for (const auto& entry : environment) {
        const std::string& name = entry.first;
        const std::string value = Text::trimmed(entry.second);
        if (name == "dev") {
            if (isDeviceName(value))
                settings.device = value;
        } else if (optionOrder(name, "foreign_option_") >= 0) {
            foreign[optionOrder(name, "foreign_option_")] = value;
        } else if (optionOrder(name, "dns_search_domain_") >= 0) {
            dnsDomains[optionOrder(name, "dns_search_domain_")] = value;
        } else if (serverAddressOrder(name) >= 0) {
            dnsServers[serverAddressOrder(name)] = value;
        }
    }
    for (const auto& option : foreign) {
        const std::vector<std::string> parts = words(option.second);
        if (parts.size() != 3 || parts[0] != "dhcp-option")
            continue;
        const std::string& kind = parts[1];
        const std::string& value = parts[2];
        if ((kind == "DNS" || kind == "DNS6") && isAddress(value))
            addUnique(&settings.servers, value, kMaxServers);
        else if ((kind == "DOMAIN" || kind == "DOMAIN-SEARCH") && isDomain(value))
            addUnique(&settings.searchDomains, value, kMaxDomains);
    }
    // These share the list and its limit with the foreign options: after eight servers from there,
    // none is added here.
    for (const auto& value : dnsServers) {
        if (isAddress(value.second))
            addUnique(&settings.servers, value.second, kMaxServers);
    }
    for (const auto& value : dnsDomains) {
        if (isDomain(value.second))
            addUnique(&settings.searchDomains, value.second, kMaxDomains);
    }
    return settings;
}
