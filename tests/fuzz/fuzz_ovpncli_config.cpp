// ovpncli's check of a client configuration from the network, which openvpn
// then runs as root. A configuration that passed the check passes it again
// once rendered (its bare auth-user-pass given a file again), with the same
// entries, and renders to the same text again.
#include "ConfigCheck.h"
#include "FuzzSupport.h"

namespace {

const std::string kCredentials = "/run/ovpncli-fuzz/credentials";

bool sameEntries(const std::vector<ConfigCheck::Entry>& a,
                 const std::vector<ConfigCheck::Entry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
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
// Inline blocks are data: a line "auth-user-pass" in one stays as it is.
std::string withCredentialsFile(const std::string& rendered) {
    QList<QByteArray> lines = QByteArray::fromStdString(rendered).split('\n');
    bool inBlock = false;
    for (QByteArray& line : lines) {
        if (!inBlock && line.startsWith('<')) {
            inBlock = true;
        } else if (inBlock && line.startsWith("</")) {
            inBlock = false;
        } else if (!inBlock && line == "auth-user-pass") {
            line += ' ' + QByteArray::fromStdString(kCredentials);
        }
    }
    return lines.join('\n').toStdString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ConfigCheck::Result first = ConfigCheck::check(fuzz::bytes(data, size).toStdString());
    if (!first.accepted) {
        FUZZ_CHECK(first.entries.empty() && !first.error.empty());
        return 0;
    }
    const std::string rendered = ConfigCheck::render(first);
    const ConfigCheck::Result second = ConfigCheck::check(withCredentialsFile(rendered));
    FUZZ_CHECK(second.accepted);
    FUZZ_CHECK(sameEntries(first.entries, second.entries));
    FUZZ_CHECK(second.credentialsPath ==
               (first.credentialsPath.empty() ? std::string() : kCredentials));
    FUZZ_CHECK(ConfigCheck::render(second) == rendered);
    return 0;
}
