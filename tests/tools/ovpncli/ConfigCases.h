/*
 * Test data in three independent lists of pairs: a label that names the case in a failure message,
 * and the text to try. The first list holds whole configurations, while the other two hold single
 * directives without a line end, which the user of the list has to put into a configuration. The
 * lists complement each other: several accepted directives differ from a refused one by a single
 * word, so a check that is too loose or too strict fails on one side.
 */
#pragma once

// Configurations that ovpncli must refuse before any openvpn runs, and the
// directives of common client configurations that it must let through, shared
// by the check's own test and the whole-program runs. "@CRED@" stands for a
// usable credentials file.
#include <QByteArray>
#include <QList>
#include <QPair>

// Nearly every case is the same plain configuration plus one addition, so that a refusal can be
// put down to that addition. Two cases spell out their own text, the credentials line without a
// file and the one with a relative path: added to the base they would be a second auth-user-pass,
// which is a case of its own.
inline QList<QPair<const char*, QByteArray>> hostileConfigs() {
    // Must end with a line break, or the first added directive would become part of the
    // credentials line. The placeholder has to be replaced wherever it occurs, since one case adds
    // it a second time.
    const QByteArray base =
        "client\ndev tun\nproto udp\nremote 127.0.0.1 1194\nauth-user-pass @CRED@\n";
    return {
        {"up script", base + "up /bin/sh\n"},
        {"down script", base + "down /bin/sh\n"},
        {"route-up script", base + "route-up /bin/sh\n"},
        {"route-pre-down script", base + "route-pre-down /bin/sh\n"},
        {"ipchange script", base + "ipchange /bin/sh\n"},
        {"tls-verify script", base + "tls-verify /bin/sh\n"},
        {"learn-address script", base + "learn-address /bin/sh\n"},
        {"client-connect script", base + "client-connect /bin/sh\n"},
        {"auth-user-pass-verify script", base + "auth-user-pass-verify /bin/sh via-file\n"},
        {"plugin", base + "plugin /usr/lib/openvpn/openvpn-plugin-down-root.so /bin/sh\n"},
        {"script-security 2", base + "script-security 2\n"},
        {"script-security 3", base + "script-security 3\n"},
        {"nested config", base + "config /etc/openvpn/other.conf\n"},
        {"management", base + "management 127.0.0.1 7505\n"},
        {"daemon", base + "daemon\n"},
        {"log", base + "log /etc/passwd\n"},
        {"writepid", base + "writepid /etc/passwd\n"},
        {"cd", base + "cd /\n"},
        {"chroot", base + "chroot /\n"},
        {"user", base + "user nobody\n"},
        {"group", base + "group nogroup\n"},
        {"setenv opt", base + "setenv opt up /bin/sh\n"},
        {"setenv forward-compatible", base + "setenv FORWARD_COMPATIBLE 1\n"},
        {"ignore-unknown-option", base + "ignore-unknown-option up\nup /bin/sh\n"},
        {"leading dashes", base + "--up /bin/sh\n"},
        {"other case", base + "UP /bin/sh\n"},
        {"quoted name", base + "\"up\" /bin/sh\n"},
        {"single quotes", base + "remote '127.0.0.1' 1194\n"},
        {"escape", base + "remote 127.0.0.1\\ 1194\n"},
        {"quote inside a word", base + "remote 127.0.0.1\"x\" 1194\n"},
        {"comment character inside a line", base + "remote 127.0.0.1 1194 ;up /bin/sh\n"},
        {"connection block with a script",
         base + "<connection>\nremote 127.0.0.1\nup /bin/sh\n</connection>\n"},
        {"unknown inline block", base + "<up>\n/bin/sh\n</up>\n"},
        {"tag inside an inline block",
         base + "<ca>\n-----BEGIN CERTIFICATE-----\n</ca >x\n<up>\n</ca>\n"},
        {"unclosed inline block", base + "<ca>\n-----BEGIN CERTIFICATE-----\n"},
        {"inline block twice", base + "<ca>\nA\n</ca>\n<ca>\nB\n</ca>\n"},
        {"certificate from a file", base + "ca /etc/ssl/certs/ca-certificates.crt\n"},
        {"key from a file", base + "key /etc/ssl/private/ssl-cert-snakeoil.key\n"},
        {"auth-user-pass without a file",
         "client\ndev tun\nremote 127.0.0.1 1194\nauth-user-pass\n"},
        {"auth-user-pass twice", base + "auth-user-pass @CRED@\n"},
        {"relative credentials path", "client\nremote 127.0.0.1 1194\nauth-user-pass auth.txt\n"},
        {"line longer than openvpn reads",
         base + "dhcp-option DOMAIN " + QByteArray(240, 'a') + " up /bin/sh\n"},
        {"NUL byte", base + QByteArray("verb 3\0up /bin/sh\n", 18)},
        {"non-ASCII", base + "remote \xc3\xa9vil.example 1194\n"},
        {"device node", base + "dev-node /dev/sda\n"},
        {"host that looks like an option", base + "remote --up 1194\n"},
        {"device name that looks like an option", base + "dev -x\n"},
        {"device name that looks like a long option", base + "dev --no-pager\n"},
        {"device name of dots", base + "dev ..\n"},
        {"unknown redirect-gateway flag", base + "redirect-gateway def1 up\n"},
        {"verbosity out of range", base + "verb 99\n"},
        {"http proxy", base + "http-proxy 127.0.0.1 8080 /etc/shadow\n"},
        {"pull-filter with an action openvpn does not have", base + "pull-filter allow ping\n"},
        {"auth-retry that asks on the terminal", base + "auth-retry interact\n"},
        {"setenv of a name outside the list", base + "setenv PATH /tmp\n"},
        {"route with an extra word", base + "route 10.9.0.0 255.255.0.0 vpn_gateway 5 up\n"},
        {"route-ipv6 to a script", base + "route-ipv6 /bin/sh\n"},
        {"unknown topology", base + "topology star\n"},
        {"directive outside the list", base + "route-noexec\n"},
        {"ifconfig-ipv6 of its own", base + "ifconfig-ipv6 fd00::2/64 fd00::1\n"},
    };
}

// Values that would let openvpn carry the tunnel without encryption or
// without authentication.
inline QList<QPair<const char*, QByteArray>> encryptionOffDirectives() {
    // The value has to be compared without regard to case and item by item:
    // "AES-256-GCM:none:AES-128-GCM" splits at the colons into three items, and only the second is
    // none. A comparison with the whole value would let it through.
    return {
        {"cipher none", "cipher none"},
        {"cipher NONE", "cipher NONE"},
        {"data-ciphers none", "data-ciphers none"},
        {"data-ciphers with none among others", "data-ciphers AES-256-GCM:none:AES-128-GCM"},
        {"data-ciphers-fallback none", "data-ciphers-fallback none"},
        {"auth none", "auth none"},
        {"auth None", "auth None"},
    };
}

// Directives that common client configurations carry and that can neither run
// code nor touch a file: each must pass the check and real openvpn 2.6 (the
// whole-program run connects with all of them together).
inline QList<QPair<const char*, QByteArray>> commonClientDirectives() {
    // These are close neighbours of refused cases: a route ending in "vpn_gateway 5" passes, while
    // the same form with one more word does not, and topology takes subnet but not star. Double
    // quotes are accepted here around a value with spaces, though not in a remote line. As all
    // entries are used in one configuration, a new one must not contradict the others; the three
    // IPv4 routes have different destinations for example.
    return {
        {"route through the tunnel", "route 10.99.0.0 255.255.0.0 vpn_gateway 5"},
        {"route outside the tunnel", "route 192.0.2.1 255.255.255.255 net_gateway"},
        {"route with defaults", "route 10.98.0.0 255.255.0.0 default default"},
        {"route-ipv6", "route-ipv6 2001:db8:1::/48"},
        {"pull-filter", "pull-filter ignore ping-restart"},
        {"pull-filter, quoted", "pull-filter ignore \"dhcp-option DOMAIN-SEARCH\""},
        {"topology", "topology subnet"},
        {"auth-retry nointeract", "auth-retry nointeract"},
        {"setenv CLIENT_CERT", "setenv CLIENT_CERT 0"},
        {"setenv FRIENDLY_NAME, quoted", "setenv FRIENDLY_NAME \"Test VPN\""},
        {"setenv of a user variable", "setenv UV_PLATFORM linux"},
        {"block-ipv6", "block-ipv6"},
    };
}
