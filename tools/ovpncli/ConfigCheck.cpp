#include "ConfigCheck.h"

#include "Text.h"

#include <algorithm>
#include <initializer_list>
#include <set>

namespace {

// Argument patterns, each matching one whole argument. Plain functions
// rather than regular expressions: they are read as easily, and nothing is
// compiled at each start.
using Pattern = bool (*)(const std::string&);

const char* const kDigits = "0123456789";
const char* const kHex = "0123456789ABCDEFabcdef";
const char* const kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Between min and max characters, each one of the given ones.
bool charsOf(const std::string& value, const std::string& allowed, size_t min, size_t max) {
    return value.size() >= min && value.size() <= max &&
           value.find_first_not_of(allowed) == std::string::npos;
}

bool oneOf(const std::string& value, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&value](const char* w) { return value == w; });
}

// Four groups of 1-3 digits with dots between.
bool ipv4Shape(const std::string& value) {
    size_t from = 0;
    for (int group = 0; group < 4; ++group) {
        const size_t dot = value.find('.', from);
        const bool last = group == 3;
        if (last != (dot == std::string::npos))
            return false;
        if (!charsOf(value.substr(from, last ? std::string::npos : dot - from), kDigits, 1, 3))
            return false;
        from = dot + 1;
    }
    return true;
}

bool number(const std::string& v) {
    return charsOf(v, kDigits, 1, 9);
}
bool port(const std::string& v) {
    return charsOf(v, kDigits, 1, 5);
}
bool host(const std::string& v) {
    return !v.empty() && charsOf(v.substr(0, 1), std::string(kAlnum) + "._:", 1, 1) &&
           charsOf(v, std::string(kAlnum) + "._:-", 1, 253);
}
bool proto(const std::string& v) {
    return oneOf(v, {"udp", "udp4", "udp6", "tcp", "tcp4", "tcp6", "tcp-client", "tcp4-client",
                     "tcp6-client"});
}
bool algorithms(const std::string& v) {
    return charsOf(v, std::string(kAlnum) + "._:+-", 1, 200);
}
// An absolute path without quotes or backslashes.
bool path(const std::string& v) {
    return v.size() >= 2 && v.size() <= 201 && v[0] == '/' &&
           v.find_first_of("\"\\") == std::string::npos;
}
bool text(const std::string& v) {
    return charsOf(v, std::string(kAlnum) + " ._:@,=/+-", 1, 200);
}
bool ipv4OrDefault(const std::string& v) {
    return ipv4Shape(v) || v == "default";
}
bool gateway(const std::string& v) {
    return ipv4Shape(v) || oneOf(v, {"vpn_gateway", "net_gateway", "remote_host", "default"});
}
bool ipv6(const std::string& v) {
    return charsOf(v, std::string(kHex) + ":.", 2, 45);
}
bool ipv6Network(const std::string& v) {
    const size_t slash = v.find('/');
    return ipv6(v.substr(0, slash)) &&
           (slash == std::string::npos || charsOf(v.substr(slash + 1), kDigits, 1, 3));
}
bool metric(const std::string& v) {
    return number(v) || v == "default";
}
// What a pull-filter matches: the start of a pushed option, as text.
bool optionText(const std::string& v) {
    return charsOf(v, std::string(kAlnum) + " ._:/-", 1, 100);
}
// setenv names that only tell the server or the user interface something;
// "opt" and FORWARD_COMPATIBLE stay out, they make openvpn skip unknown options.
bool setenvName(const std::string& v) {
    return oneOf(v, {"CLIENT_CERT", "FRIENDLY_NAME", "PUSH_PEER_INFO"}) ||
           (v.compare(0, 3, "UV_") == 0 &&
            charsOf(v.substr(3), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", 1, 30));
}
// An interface name: it becomes an operand of root's resolvectl, never an option.
bool deviceName(const std::string& v) {
    return charsOf(v, std::string(kAlnum) + "_.-", 1, 15) && v.front() != '-' && v != "." &&
           v != "..";
}
bool devType(const std::string& v) {
    return oneOf(v, {"tun", "tap"});
}
bool retry(const std::string& v) {
    return v == "infinite" || number(v);
}
bool peerRole(const std::string& v) {
    return oneOf(v, {"server", "client"});
}
bool keyUsage(const std::string& v) {
    return charsOf(v, kHex, 1, 4);
}
bool x509NameType(const std::string& v) {
    return oneOf(v, {"name", "name-prefix", "subject"});
}
bool compLzo(const std::string& v) {
    return oneOf(v, {"yes", "no", "adaptive"});
}
bool compress(const std::string& v) {
    return oneOf(v, {"lzo", "lz4", "lz4-v2", "stub", "stub-v2", "migrate"});
}
bool allowCompression(const std::string& v) {
    return oneOf(v, {"yes", "no", "asym"});
}
bool verbosity(const std::string& v) {
    return charsOf(v, kDigits, 1, 1) || oneOf(v, {"10", "11"});
}
bool tlsVersion(const std::string& v) {
    return oneOf(v, {"1.0", "1.1", "1.2", "1.3"});
}
bool orHighest(const std::string& v) {
    return v == "or-highest";
}
bool keyDirection(const std::string& v) {
    return oneOf(v, {"0", "1"});
}
bool mssfixMode(const std::string& v) {
    return oneOf(v, {"mtu", "fixed"});
}
bool mtu(const std::string& v) {
    return v == "mtu";
}
bool redirectFlag(const std::string& v) {
    return oneOf(v, {"local", "autolocal", "def1", "bypass-dhcp", "bypass-dns", "block-local",
                     "ipv6", "!ipv4"});
}
bool dhcpOptionName(const std::string& v) {
    return charsOf(v, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-", 1, 30);
}
bool dhcpOptionValue(const std::string& v) {
    return charsOf(v, std::string(kAlnum) + "._:-", 1, 200);
}
// Scripts stay off: pushed options cannot run any either.
bool scriptSecurity(const std::string& v) {
    return oneOf(v, {"0", "1"});
}
bool filterAction(const std::string& v) {
    return oneOf(v, {"accept", "ignore", "reject"});
}
bool topology(const std::string& v) {
    return oneOf(v, {"net30", "p2p", "subnet"});
}
// Without a terminal only the forms that never ask are usable.
bool authRetry(const std::string& v) {
    return oneOf(v, {"none", "nointeract"});
}

struct Rule {
    const char* name;
    size_t minArgs;
    size_t maxArgs;
    // Pattern of each argument by position; the last one repeats.
    std::initializer_list<Pattern> patterns;
};

// The client directives we let through. Whatever is not here is refused:
// among others up/down/route-up/ipchange/tls-verify/learn-address and every
// other script hook, plugin, config, setenv of other names, ignore-unknown-option,
// management*, daemon, log*, writepid, cd, chroot, user, group, dev-node,
// ifconfig*, file forms of keys and certificates, <connection> blocks.
const Rule kRules[] = {
    {"client", 0, 0, {}},
    {"dev", 1, 1, {deviceName}},
    {"dev-type", 1, 1, {devType}},
    {"proto", 1, 1, {proto}},
    {"remote", 1, 3, {host, port, proto}},
    {"port", 1, 1, {port}},
    {"rport", 1, 1, {port}},
    {"remote-random", 0, 0, {}},
    {"resolv-retry", 1, 1, {retry}},
    {"nobind", 0, 0, {}},
    {"persist-key", 0, 0, {}},
    {"persist-tun", 0, 0, {}},
    {"remote-cert-tls", 1, 1, {peerRole}},
    {"ns-cert-type", 1, 1, {peerRole}},
    {"remote-cert-ku", 1, 6, {keyUsage}},
    {"remote-cert-eku", 1, 1, {text}},
    {"verify-x509-name", 1, 2, {text, x509NameType}},
    {"cipher", 1, 1, {algorithms}},
    {"data-ciphers", 1, 1, {algorithms}},
    {"data-ciphers-fallback", 1, 1, {algorithms}},
    {"auth", 1, 1, {algorithms}},
    {"tls-cipher", 1, 1, {algorithms}},
    {"tls-ciphersuites", 1, 1, {algorithms}},
    {"tls-groups", 1, 1, {algorithms}},
    {"comp-lzo", 0, 1, {compLzo}},
    {"compress", 0, 1, {compress}},
    {"allow-compression", 1, 1, {allowCompression}},
    {"verb", 1, 1, {verbosity}},
    {"mute", 1, 1, {number}},
    {"mute-replay-warnings", 0, 0, {}},
    {"auth-user-pass", 1, 1, {path}},
    {"auth-nocache", 0, 0, {}},
    {"reneg-sec", 1, 2, {number}},
    {"tls-client", 0, 0, {}},
    {"tls-version-min", 1, 2, {tlsVersion, orHighest}},
    {"key-direction", 1, 1, {keyDirection}},
    {"tun-mtu", 1, 1, {number}},
    {"mssfix", 0, 2, {number, mssfixMode}},
    {"fragment", 1, 2, {number, mtu}},
    {"connect-retry", 1, 2, {number}},
    {"connect-retry-max", 1, 1, {number}},
    {"connect-timeout", 1, 1, {number}},
    {"server-poll-timeout", 1, 1, {number}},
    {"hand-window", 1, 1, {number}},
    {"tls-timeout", 1, 1, {number}},
    {"keepalive", 2, 2, {number}},
    {"ping", 1, 1, {number}},
    {"ping-restart", 1, 1, {number}},
    {"ping-exit", 1, 1, {number}},
    {"ping-timer-rem", 0, 0, {}},
    {"redirect-gateway", 0, 8, {redirectFlag}},
    {"block-ipv6", 0, 0, {}},
    {"dhcp-option", 1, 2, {dhcpOptionName, dhcpOptionValue}},
    {"route-delay", 0, 2, {number}},
    {"pull", 0, 0, {}},
    {"float", 0, 0, {}},
    {"explicit-exit-notify", 0, 1, {number}},
    {"sndbuf", 1, 1, {number}},
    {"rcvbuf", 1, 1, {number}},
    {"script-security", 1, 1, {scriptSecurity}},
    {"route", 1, 4, {host, ipv4OrDefault, gateway, metric}},
    {"route-ipv6", 1, 3, {ipv6Network, ipv6, metric}},
    {"pull-filter", 2, 2, {filterAction, optionText}},
    {"topology", 1, 1, {topology}},
    {"auth-retry", 1, 1, {authRetry}},
    {"setenv", 2, 2, {setenvName, text}},
};

// Certificates and keys come inline only: a file form would let the
// configuration make root read any file.
const std::set<std::string> kBlocks = {"ca",       "cert",      "key",         "extra-certs",
                                       "tls-auth", "tls-crypt", "tls-crypt-v2"};

// Directives whose value names data-channel ciphers or the HMAC: "none" in
// any of them would let openvpn carry the tunnel unencrypted or
// unauthenticated.
const std::set<std::string> kCryptoDirectives = {"cipher", "data-ciphers", "data-ciphers-fallback",
                                                 "auth"};

const Rule* findRule(const std::string& name) {
    for (const Rule& rule : kRules) {
        if (name == rule.name)
            return &rule;
    }
    return nullptr;
}

// Printable ASCII and tabs only: no NUL, no other control character, nothing
// that decodes differently elsewhere.
bool plainLine(const std::string& line) {
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 0x20 || u > 0x7e))
            return false;
    }
    return true;
}

std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// True when a cipher list (':'-separated) or a digest name turns encryption
// or authentication off.
bool namesNone(const std::string& value) {
    size_t from = 0;
    for (;;) {
        const size_t colon = value.find(':', from);
        const std::string item =
            value.substr(from, colon == std::string::npos ? colon : colon - from);
        if (lowered(item) == "none")
            return true;
        if (colon == std::string::npos)
            return false;
        from = colon + 1;
    }
}

// Splits a directive line into words. A double-quoted argument may hold
// blanks (a path, a certificate name); single quotes, backslashes and
// comment characters inside a line are refused rather than interpreted.
bool splitWords(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted,
                std::string* error) {
    if (line.find('\'') != std::string::npos || line.find('\\') != std::string::npos) {
        *error = "quotes and escapes are not accepted";
        return false;
    }
    if (line.find('#') != std::string::npos || line.find(';') != std::string::npos) {
        *error = "comment characters inside a directive are not accepted";
        return false;
    }
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos ||
                (end + 1 < n && line[end + 1] != ' ' && line[end + 1] != '\t')) {
                *error = "a quoted argument is not closed properly";
                return false;
            }
            words->push_back(line.substr(i + 1, end - i - 1));
            quoted->push_back(true);
            i = end + 1;
        } else {
            size_t end = i;
            while (end < n && line[end] != ' ' && line[end] != '\t') {
                if (line[end] == '"') {
                    *error = "a quote inside a word is not accepted";
                    return false;
                }
                ++end;
            }
            words->push_back(line.substr(i, end - i));
            quoted->push_back(false);
            i = end;
        }
    }
    return true;
}

// Only printable, safe characters of a name go into an error line.
std::string shownName(const std::string& name) {
    std::string shown;
    for (const char c : name.substr(0, 40)) {
        const auto u = static_cast<unsigned char>(c);
        shown += (u > 0x20 && u < 0x7f && c != '"') ? c : '?';
    }
    return shown;
}

std::string quotedIfNeeded(const std::string& arg) {
    return arg.find_first_of(" \t") != std::string::npos ? '"' + arg + '"' : arg;
}

// Lines of text as openvpn reads them: split at '\n', a trailing '\r' dropped.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines = Text::split(text, '\n');
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }
    return lines;
}

bool isBlockName(const std::string& tag, std::string* name) {
    // "<name>" with a name of 1-30 characters [a-z0-9-].
    if (tag.size() < 3 || tag.size() > 32 || tag.front() != '<' || tag.back() != '>')
        return false;
    *name = tag.substr(1, tag.size() - 2);
    return name->find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
}

} // namespace

ConfigCheck::Result ConfigCheck::check(const std::string& text) {
    Result result;
    auto refuse = [&result](size_t lineNo, const std::string& why) {
        result.accepted = false;
        result.entries.clear();
        result.credentialsPath.clear();
        result.error = "line " + std::to_string(lineNo) + ": " + why;
        return result;
    };
    if (text.size() > kMaxConfigSize)
        return refuse(0, "the configuration is too large");

    const std::vector<std::string> lines = linesOf(text);
    std::set<std::string> blocksSeen;
    bool sawCredentials = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t lineNo = i + 1;
        const std::string& line = lines[i];
        if (line.size() > kMaxLineLength)
            return refuse(lineNo, "the line is longer than " + std::to_string(kMaxLineLength) +
                                      " characters");
        if (!plainLine(line))
            return refuse(lineNo, "control or non-ASCII characters are not accepted");
        const std::string trimmedLine = Text::trimmed(line);
        if (trimmedLine.empty() || trimmedLine[0] == '#' || trimmedLine[0] == ';')
            continue;

        if (trimmedLine[0] == '<') {
            std::string name;
            if (!isBlockName(trimmedLine, &name) || !kBlocks.count(name))
                return refuse(lineNo, "inline block " + shownName(trimmedLine) + " is not allowed");
            if (blocksSeen.count(name))
                return refuse(lineNo, "inline block <" + name + "> appears twice");
            blocksSeen.insert(name);
            const std::string closing = "</" + name + '>';
            Entry block;
            block.name = name;
            block.isBlock = true;
            bool closed = false;
            while (++i < lines.size()) {
                const std::string& content = lines[i];
                if (content.size() > kMaxLineLength || !plainLine(content))
                    return refuse(i + 1, "inline block <" + name + "> holds an unusable line");
                if (Text::trimmed(content) == closing) {
                    closed = true;
                    break;
                }
                // Nothing inside a block may look like a tag to openvpn.
                if (Text::startsWith(Text::trimmed(content), "<"))
                    return refuse(i + 1, "inline block <" + name + "> holds a tag");
                block.body += content + '\n';
            }
            if (!closed)
                return refuse(lineNo, "inline block <" + name + "> is not closed");
            result.entries.push_back(block);
            continue;
        }

        std::vector<std::string> words;
        std::vector<bool> quoted;
        std::string why;
        if (!splitWords(trimmedLine, &words, &quoted, &why))
            return refuse(lineNo, why);
        const std::string name = words.front();
        if (quoted.front())
            return refuse(lineNo, "a quoted directive name is not accepted");
        words.erase(words.begin());
        const Rule* rule = findRule(name);
        if (!rule)
            return refuse(lineNo, "directive \"" + shownName(name) + "\" is not allowed");
        if (words.size() < rule->minArgs || words.size() > rule->maxArgs) {
            if (name == "auth-user-pass" && words.empty())
                return refuse(lineNo, "auth-user-pass needs a credentials file");
            return refuse(lineNo,
                          "directive \"" + shownName(name) + "\" has a wrong number of arguments");
        }
        for (size_t a = 0; a < words.size(); ++a) {
            const Pattern matches =
                rule->patterns.begin()[std::min<size_t>(a, rule->patterns.size() - 1)];
            if (!matches(words[a]))
                return refuse(lineNo, "directive \"" + shownName(name) +
                                          "\" has an argument that is not accepted");
        }
        if (kCryptoDirectives.count(name) && namesNone(words.front()))
            return refuse(lineNo, "directive \"" + name + "\" turns " +
                                      (name == "auth" ? "authentication" : "encryption") + " off");
        if (name == "auth-user-pass") {
            if (sawCredentials)
                return refuse(lineNo, "auth-user-pass appears twice");
            sawCredentials = true;
            result.credentialsPath = words.front();
        }
        Entry entry;
        entry.name = name;
        entry.args = words;
        result.entries.push_back(entry);
    }
    result.accepted = true;
    return result;
}

bool ConfigCheck::keepIPv6Inside(Result* result) {
    Entry* redirect = nullptr;
    bool blocked = false;
    for (Entry& entry : result->entries) {
        const auto has = [&entry](const char* flag) {
            return std::find(entry.args.begin(), entry.args.end(), flag) != entry.args.end();
        };
        if (entry.isBlock)
            continue;
        if (entry.name == "route-ipv6" || (entry.name == "redirect-gateway" && has("ipv6")))
            return false;
        if (entry.name == "redirect-gateway" && !redirect)
            redirect = &entry;
        if (entry.name == "block-ipv6")
            blocked = true;
    }
    // Flags of redirect-gateway add up, also with a pushed one, but "!ipv4"
    // drops the IPv4 redirect of the lines before it: the configuration's own
    // line takes "ipv6" rather than getting a second line.
    if (redirect) {
        redirect->args.push_back("ipv6");
    } else {
        Entry onlyIPv6;
        onlyIPv6.name = "redirect-gateway";
        onlyIPv6.args = {"ipv6", "!ipv4"};
        result->entries.push_back(onlyIPv6);
    }
    if (!blocked) {
        Entry block;
        block.name = "block-ipv6";
        result->entries.push_back(block);
    }
    // The first matching filter wins: these go before the configuration's own.
    std::vector<Entry> filters;
    for (const char* pushed : {"ifconfig-ipv6", "route-ipv6"}) {
        Entry filter;
        filter.name = "pull-filter";
        filter.args = {"ignore", pushed};
        filters.push_back(filter);
    }
    result->entries.insert(result->entries.begin(), filters.begin(), filters.end());
    return true;
}

std::string ConfigCheck::render(const Result& result) {
    std::string out;
    for (const Entry& entry : result.entries) {
        if (entry.isBlock) {
            out += '<' + entry.name + ">\n" + entry.body + "</" + entry.name + ">\n";
            continue;
        }
        out += entry.name;
        // The credentials go over the management interface, never into a file of ours.
        if (entry.name != "auth-user-pass") {
            for (const std::string& arg : entry.args)
                out += ' ' + quotedIfNeeded(arg);
        }
        out += '\n';
    }
    return out;
}
