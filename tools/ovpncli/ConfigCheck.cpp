#include "ConfigCheck.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

// Argument patterns, each matched against one whole argument.
const char* const kNumber = "[0-9]{1,9}";
const char* const kPort = "[0-9]{1,5}";
const char* const kHost = "[A-Za-z0-9._:][A-Za-z0-9._:-]{0,252}";
const char* const kProto = "udp|udp4|udp6|tcp|tcp4|tcp6|tcp-client|tcp4-client|tcp6-client";
const char* const kAlgorithms = "[A-Za-z0-9._:+-]{1,200}";
const char* const kPath = "/[^\"\\\\]{1,200}";
const char* const kText = "[A-Za-z0-9 ._:@,=/+-]{1,200}";
const char* const kIPv4OrDefault = "[0-9]{1,3}(\\.[0-9]{1,3}){3}|default";
const char* const kGateway =
    "[0-9]{1,3}(\\.[0-9]{1,3}){3}|vpn_gateway|net_gateway|remote_host|default";
const char* const kIPv6 = "[0-9A-Fa-f:.]{2,45}";
const char* const kIPv6Network = "[0-9A-Fa-f:.]{2,45}(/[0-9]{1,3})?";
const char* const kMetric = "[0-9]{1,9}|default";
// What a pull-filter matches: the start of a pushed option, as text.
const char* const kOptionText = "[A-Za-z0-9 ._:/-]{1,100}";
// setenv names that only tell the server or the user interface something;
// "opt" and FORWARD_COMPATIBLE stay out, they make openvpn skip unknown options.
const char* const kSetenvName = "CLIENT_CERT|FRIENDLY_NAME|PUSH_PEER_INFO|UV_[A-Z0-9_]{1,30}";

struct Rule {
    const char* name;
    int minArgs;
    int maxArgs;
    // Pattern of each argument by position; the last one repeats.
    std::initializer_list<const char*> patterns;
};

// The client directives we let through. Whatever is not here is refused:
// among others up/down/route-up/ipchange/tls-verify/learn-address and every
// other script hook, plugin, config, setenv of other names, ignore-unknown-option,
// management*, daemon, log*, writepid, cd, chroot, user, group, dev-node,
// file forms of keys and certificates, <connection> blocks.
const Rule kRules[] = {
    {"client", 0, 0, {}},
    {"dev", 1, 1, {"[A-Za-z0-9_.-]{1,15}"}},
    {"dev-type", 1, 1, {"tun|tap"}},
    {"proto", 1, 1, {kProto}},
    {"remote", 1, 3, {kHost, kPort, kProto}},
    {"port", 1, 1, {kPort}},
    {"rport", 1, 1, {kPort}},
    {"remote-random", 0, 0, {}},
    {"resolv-retry", 1, 1, {"infinite|[0-9]{1,9}"}},
    {"nobind", 0, 0, {}},
    {"persist-key", 0, 0, {}},
    {"persist-tun", 0, 0, {}},
    {"remote-cert-tls", 1, 1, {"server|client"}},
    {"ns-cert-type", 1, 1, {"server|client"}},
    {"remote-cert-ku", 1, 6, {"[0-9A-Fa-f]{1,4}"}},
    {"remote-cert-eku", 1, 1, {kText}},
    {"verify-x509-name", 1, 2, {kText, "name|name-prefix|subject"}},
    {"cipher", 1, 1, {kAlgorithms}},
    {"data-ciphers", 1, 1, {kAlgorithms}},
    {"data-ciphers-fallback", 1, 1, {kAlgorithms}},
    {"auth", 1, 1, {kAlgorithms}},
    {"tls-cipher", 1, 1, {kAlgorithms}},
    {"tls-ciphersuites", 1, 1, {kAlgorithms}},
    {"tls-groups", 1, 1, {kAlgorithms}},
    {"comp-lzo", 0, 1, {"yes|no|adaptive"}},
    {"compress", 0, 1, {"lzo|lz4|lz4-v2|stub|stub-v2|migrate"}},
    {"allow-compression", 1, 1, {"yes|no|asym"}},
    {"verb", 1, 1, {"[0-9]|1[01]"}},
    {"mute", 1, 1, {kNumber}},
    {"mute-replay-warnings", 0, 0, {}},
    {"auth-user-pass", 1, 1, {kPath}},
    {"auth-nocache", 0, 0, {}},
    {"reneg-sec", 1, 2, {kNumber}},
    {"tls-client", 0, 0, {}},
    {"tls-version-min", 1, 2, {"1\\.[0-3]", "or-highest"}},
    {"key-direction", 1, 1, {"0|1"}},
    {"tun-mtu", 1, 1, {kNumber}},
    {"mssfix", 0, 2, {kNumber, "mtu|fixed"}},
    {"fragment", 1, 2, {kNumber, "mtu"}},
    {"connect-retry", 1, 2, {kNumber}},
    {"connect-retry-max", 1, 1, {kNumber}},
    {"connect-timeout", 1, 1, {kNumber}},
    {"server-poll-timeout", 1, 1, {kNumber}},
    {"hand-window", 1, 1, {kNumber}},
    {"tls-timeout", 1, 1, {kNumber}},
    {"keepalive", 2, 2, {kNumber}},
    {"ping", 1, 1, {kNumber}},
    {"ping-restart", 1, 1, {kNumber}},
    {"ping-exit", 1, 1, {kNumber}},
    {"ping-timer-rem", 0, 0, {}},
    {"redirect-gateway",
     0,
     8,
     {"local|autolocal|def1|bypass-dhcp|bypass-dns|block-local|ipv6|!ipv4"}},
    {"dhcp-option", 1, 2, {"[A-Z0-9-]{1,30}", "[A-Za-z0-9._:-]{1,200}"}},
    {"route-delay", 0, 2, {kNumber}},
    {"pull", 0, 0, {}},
    {"float", 0, 0, {}},
    {"explicit-exit-notify", 0, 1, {kNumber}},
    {"sndbuf", 1, 1, {kNumber}},
    {"rcvbuf", 1, 1, {kNumber}},
    // Scripts stay off: pushed options cannot run any either.
    {"script-security", 1, 1, {"0|1"}},
    {"route", 1, 4, {kHost, kIPv4OrDefault, kGateway, kMetric}},
    {"route-ipv6", 1, 3, {kIPv6Network, kIPv6, kMetric}},
    {"pull-filter", 2, 2, {"accept|ignore|reject", kOptionText}},
    {"topology", 1, 1, {"net30|p2p|subnet"}},
    // Without a terminal only the forms that never ask are usable.
    {"auth-retry", 1, 1, {"none|nointeract"}},
    {"setenv", 2, 2, {kSetenvName, kText}},
};

// Certificates and keys come inline only: a file form would let the
// configuration make root read any file.
const QSet<QByteArray> kBlocks = {"ca",       "cert",      "key",         "extra-certs",
                                  "tls-auth", "tls-crypt", "tls-crypt-v2"};

const Rule* findRule(const QByteArray& name) {
    for (const Rule& rule : kRules) {
        if (name == rule.name)
            return &rule;
    }
    return nullptr;
}

bool matches(const char* pattern, const QByteArray& value) {
    // Each pattern is compiled once: a configuration checks the same few many times.
    static QHash<const char*, QRegularExpression> compiled;
    auto it = compiled.find(pattern);
    if (it == compiled.end()) {
        it = compiled.insert(
            pattern,
            QRegularExpression(QStringLiteral("\\A(?:%1)\\z").arg(QLatin1String(pattern))));
    }
    return it->match(QString::fromLatin1(value)).hasMatch();
}

// Printable ASCII and tabs only: no NUL, no other control character, nothing
// that decodes differently elsewhere.
bool plainLine(const QByteArray& line) {
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 0x20 || u > 0x7e))
            return false;
    }
    return true;
}

// Splits a directive line into words. A double-quoted argument may hold
// blanks (a path, a certificate name); single quotes, backslashes and
// comment characters inside a line are refused rather than interpreted.
bool splitWords(const QByteArray& line, QList<QByteArray>* words, QList<bool>* quoted,
                QString* error) {
    if (line.contains('\'') || line.contains('\\')) {
        *error = QStringLiteral("quotes and escapes are not accepted");
        return false;
    }
    if (line.contains('#') || line.contains(';')) {
        *error = QStringLiteral("comment characters inside a directive are not accepted");
        return false;
    }
    int i = 0;
    const int n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        if (line[i] == '"') {
            const int end = line.indexOf('"', i + 1);
            if (end < 0 || (end + 1 < n && line[end + 1] != ' ' && line[end + 1] != '\t')) {
                *error = QStringLiteral("a quoted argument is not closed properly");
                return false;
            }
            words->append(line.mid(i + 1, end - i - 1));
            quoted->append(true);
            i = end + 1;
        } else {
            int end = i;
            while (end < n && line[end] != ' ' && line[end] != '\t') {
                if (line[end] == '"') {
                    *error = QStringLiteral("a quote inside a word is not accepted");
                    return false;
                }
                ++end;
            }
            words->append(line.mid(i, end - i));
            quoted->append(false);
            i = end;
        }
    }
    return true;
}

// Only printable, safe characters of a name go into an error line.
QString shownName(const QByteArray& name) {
    QString shown;
    for (const char c : name.left(40)) {
        const auto u = static_cast<unsigned char>(c);
        shown += (u > 0x20 && u < 0x7f && c != '"') ? QChar(c) : QChar('?');
    }
    return shown;
}

QByteArray quotedIfNeeded(const QByteArray& arg) {
    return (arg.contains(' ') || arg.contains('\t')) ? '"' + arg + '"' : arg;
}

} // namespace

ConfigCheck::Result ConfigCheck::check(const QByteArray& text) {
    Result result;
    auto refuse = [&result](int lineNo, const QString& why) {
        result.accepted = false;
        result.entries.clear();
        result.credentialsPath.clear();
        result.error = QStringLiteral("line %1: %2").arg(lineNo).arg(why);
        return result;
    };
    if (text.size() > kMaxConfigSize)
        return refuse(0, QStringLiteral("the configuration is too large"));

    QList<QByteArray> lines = text.split('\n');
    QSet<QByteArray> blocksSeen;
    bool sawCredentials = false;
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > kMaxLineLength)
            return refuse(
                lineNo,
                QStringLiteral("the line is longer than %1 characters").arg(kMaxLineLength));
        if (!plainLine(line))
            return refuse(lineNo,
                          QStringLiteral("control or non-ASCII characters are not accepted"));
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#') || trimmed.startsWith(';'))
            continue;

        if (trimmed.startsWith('<')) {
            static const QRegularExpression tag(QStringLiteral("\\A<([a-z0-9-]{1,30})>\\z"));
            const auto m = tag.match(QString::fromLatin1(trimmed));
            const QByteArray name = m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
            if (!kBlocks.contains(name))
                return refuse(
                    lineNo,
                    QStringLiteral("inline block %1 is not allowed").arg(shownName(trimmed)));
            if (blocksSeen.contains(name))
                return refuse(lineNo, QStringLiteral("inline block <%1> appears twice")
                                          .arg(QString::fromLatin1(name)));
            blocksSeen.insert(name);
            const QByteArray closing = "</" + name + '>';
            Entry block;
            block.name = name;
            block.isBlock = true;
            bool closed = false;
            while (++i < lines.size()) {
                QByteArray content = lines[i];
                if (content.endsWith('\r'))
                    content.chop(1);
                if (content.size() > kMaxLineLength || !plainLine(content))
                    return refuse(i + 1, QStringLiteral("inline block <%1> holds an unusable line")
                                             .arg(QString::fromLatin1(name)));
                if (content.trimmed() == closing) {
                    closed = true;
                    break;
                }
                // Nothing inside a block may look like a tag to openvpn.
                if (content.trimmed().startsWith('<'))
                    return refuse(i + 1, QStringLiteral("inline block <%1> holds a tag")
                                             .arg(QString::fromLatin1(name)));
                block.body += content + '\n';
            }
            if (!closed)
                return refuse(lineNo, QStringLiteral("inline block <%1> is not closed")
                                          .arg(QString::fromLatin1(name)));
            result.entries.append(block);
            continue;
        }

        QList<QByteArray> words;
        QList<bool> quoted;
        QString why;
        if (!splitWords(trimmed, &words, &quoted, &why))
            return refuse(lineNo, why);
        const QByteArray name = words.takeFirst();
        if (quoted.takeFirst())
            return refuse(lineNo, QStringLiteral("a quoted directive name is not accepted"));
        const Rule* rule = findRule(name);
        if (!rule)
            return refuse(lineNo,
                          QStringLiteral("directive \"%1\" is not allowed").arg(shownName(name)));
        if (words.size() < rule->minArgs || words.size() > rule->maxArgs) {
            if (name == "auth-user-pass" && words.isEmpty())
                return refuse(lineNo, QStringLiteral("auth-user-pass needs a credentials file"));
            return refuse(lineNo, QStringLiteral("directive \"%1\" has a wrong number of arguments")
                                      .arg(shownName(name)));
        }
        for (int a = 0; a < words.size(); ++a) {
            const auto* pattern =
                rule->patterns.begin()[std::min<size_t>(a, rule->patterns.size() - 1)];
            if (!matches(pattern, words[a]))
                return refuse(
                    lineNo, QStringLiteral("directive \"%1\" has an argument that is not accepted")
                                .arg(shownName(name)));
        }
        if (name == "auth-user-pass") {
            if (sawCredentials)
                return refuse(lineNo, QStringLiteral("auth-user-pass appears twice"));
            sawCredentials = true;
            result.credentialsPath = QFile::decodeName(words.first());
        }
        Entry entry;
        entry.name = name;
        entry.args = words;
        result.entries.append(entry);
    }
    result.accepted = true;
    return result;
}

QByteArray ConfigCheck::render(const Result& result) {
    QByteArray out;
    for (const Entry& entry : result.entries) {
        if (entry.isBlock) {
            out += '<' + entry.name + ">\n" + entry.body + "</" + entry.name + ">\n";
            continue;
        }
        QList<QByteArray> args = entry.args;
        // The credentials go over the management interface, never into a file of ours.
        if (entry.name == "auth-user-pass")
            args.clear();
        out += entry.name;
        for (const QByteArray& arg : args)
            out += ' ' + quotedIfNeeded(arg);
        out += '\n';
    }
    return out;
}
