#pragma once

#include <string>
#include <vector>

// The check of a client configuration that came from the network and is run
// as root. Only the directives a client needs pass, each with its arguments
// checked; anything else (scripts, plugins, nested files, options ovpncli
// controls itself, quoting or escape tricks, unknown names, a cipher or
// authentication of "none") refuses the whole configuration. openvpn then
// runs a copy rendered from what was checked, so what it reads is exactly
// what passed.
class ConfigCheck {
public:
    struct Entry {
        std::string name;              // directive, or inline block name
        std::vector<std::string> args; // directive arguments, unquoted
        std::string body;              // inline block content (lines with '\n')
        bool isBlock = false;
    };

    struct Result {
        bool accepted = false;
        std::string error; // the first reason for refusal, with its line number
        std::vector<Entry> entries;
        std::string credentialsPath; // argument of auth-user-pass, empty when absent
    };

    static constexpr int kMaxLineLength = 250; // openvpn splits longer lines
    static constexpr size_t kMaxConfigSize = 1024 * 1024;
    // The tunnel's own IPv6 address when ovpncli keeps IPv6 inside it: a
    // private (unique local) network that leads nowhere.
    static constexpr const char* kBlockedIPv6Address = "fd6e:7c0e:53b6:1::2/64";
    static constexpr const char* kBlockedIPv6Gateway = "fd6e:7c0e:53b6:1::1";

    static Result check(const std::string& text);
    // When the configuration sends the IPv4 default route through the tunnel
    // and brings no IPv6 route of its own, IPv6 goes into the tunnel too and
    // openvpn answers it there ("no route"), so no IPv6 packet leaves beside
    // the tunnel: the redirect gets "ipv6", the tunnel a private IPv6
    // address, and block-ipv6 is added. True when it changed anything.
    static bool keepIPv6Inside(Result* result);
    // The configuration openvpn reads: the checked entries, with a bare
    // auth-user-pass (openvpn asks ovpncli for the credentials).
    static std::string render(const Result& result);
};
