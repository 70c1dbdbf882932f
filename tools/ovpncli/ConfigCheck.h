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

    static Result check(const std::string& text);
    // Unless the configuration routes IPv6 itself, IPv6 goes into the tunnel,
    // where openvpn answers it as unreachable (block-ipv6), for as long as the
    // tunnel is up: no IPv6 packet leaves beside a tunnel whose IPv4 redirect
    // comes from the configuration or from the server's push. The
    // configuration's own redirect gets "ipv6", else an IPv6-only redirect is
    // added, and pushed IPv6 addresses and routes are ignored. The tunnel
    // gets no IPv6 address: where IPv6 is off, openvpn would end on it.
    // True when it changed anything.
    static bool keepIPv6Inside(Result* result);
    // The configuration openvpn reads: the checked entries, with a bare
    // auth-user-pass (openvpn asks ovpncli for the credentials).
    static std::string render(const Result& result);
};
