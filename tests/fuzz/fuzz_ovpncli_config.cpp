// ovpncli's check of a client configuration from the network, which openvpn
// then runs as root. A configuration that passed the check passes it again
// once rendered (its bare auth-user-pass given a file again), with the same
// entries, and renders to the same text again.
#include "ConfigCheck.h"
#include "FuzzSupport.h"

namespace {

const QString kCredentials = QStringLiteral("/run/ovpncli-fuzz/credentials");

bool sameEntries(const QVector<ConfigCheck::Entry>& a, const QVector<ConfigCheck::Entry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        const bool credentials = !a.at(i).isBlock && a.at(i).name == "auth-user-pass";
        if (a.at(i).name != b.at(i).name || a.at(i).isBlock != b.at(i).isBlock ||
            a.at(i).body != b.at(i).body || (!credentials && a.at(i).args != b.at(i).args)) {
            return false;
        }
    }
    return true;
}

// The rendered text leaves auth-user-pass bare (openvpn asks for the
// credentials); the check wants a file, as in a configuration from the network.
QByteArray withCredentialsFile(const QByteArray& rendered) {
    QList<QByteArray> lines = rendered.split('\n');
    for (QByteArray& line : lines) {
        if (line == "auth-user-pass") {
            line += ' ' + kCredentials.toUtf8();
        }
    }
    return lines.join('\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ConfigCheck::Result first = ConfigCheck::check(fuzz::bytes(data, size));
    if (!first.accepted) {
        FUZZ_CHECK(first.entries.isEmpty() && !first.error.isEmpty());
        return 0;
    }
    const QByteArray rendered = ConfigCheck::render(first);
    const ConfigCheck::Result second = ConfigCheck::check(withCredentialsFile(rendered));
    FUZZ_CHECK(second.accepted);
    FUZZ_CHECK(sameEntries(first.entries, second.entries));
    FUZZ_CHECK(second.credentialsPath ==
               (first.credentialsPath.isEmpty() ? QString() : kCredentials));
    FUZZ_CHECK(ConfigCheck::render(second) == rendered);
    return 0;
}
