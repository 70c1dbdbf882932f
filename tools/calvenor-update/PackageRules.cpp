/*
 * Judges text that dpkg's tools have printed, running no program and touching no file itself. The
 * control text goes through parseFields into refusal, and the status query goes through
 * installedVersion; both paths end in isVersion. No state is kept between calls. Text that the two
 * parsers cannot accept comes back empty as a whole, so a caller never works on half of it.
 */
#include "PackageRules.h"

const char* const PackageRules::PackageName = "calvenor-vpn";

namespace {

bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return std::string();
    }
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

} // namespace

PackageRules::Fields PackageRules::parseFields(const std::string& text) {
    Fields fields;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        // For a last line without a newline, end is the text's size, so start lands one past it
        // and the loop ends.
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        const size_t colon = line.find(':');
        // A leading blank would be a continuation line, so a value spanning several lines also
        // voids the whole result.
        if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t') {
            return Fields();
        }
        const std::string name = line.substr(0, colon);
        for (char c : name) {
            if (!isAlnum(c) && c != '-') {
                return Fields();
            }
        }
        for (char c : line) {
            // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and
            // being refused where char is signed.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                return Fields();
            }
        }
        // A repeated name is refused, so neither value can silently win over the other.
        if (fields.count(name)) {
            return Fields();
        }
        fields[name] = trimmed(line.substr(colon + 1));
    }
    return fields;
}

bool PackageRules::isVersion(const std::string& text) {
    if (text.empty() || text.size() > 128) {
        return false;
    }
    // For "1:2.3-1" the colon is at 1, so the epoch is "1" and upstream becomes 2. Without a colon
    // it stays 0. A second colon fails in the character loop below.
    size_t upstream = 0;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        if (colon == 0) {
            return false;
        }
        for (size_t i = 0; i < colon; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return false;
            }
        }
        upstream = colon + 1;
    }
    // Catches "1:" with nothing after the epoch. The leading digit also keeps dpkg from taking the
    // version for an option when it is passed as an argument.
    if (upstream >= text.size() || text[upstream] < '0' || text[upstream] > '9') {
        return false;
    }
    for (size_t i = upstream; i < text.size(); ++i) {
        const char c = text[i];
        if (!isAlnum(c) && c != '.' && c != '+' && c != '~' && c != '-') {
            return false;
        }
    }
    return text.back() != '-';
}

bool PackageRules::isArchitecture(const std::string& text) {
    if (text.empty() || text.size() > 32) {
        return false;
    }
    for (char c : text) {
        if (!isAlnum(c) && c != '-') {
            return false;
        }
    }
    return true;
}

std::string PackageRules::refusal(const Fields& fields, const std::string& architecture) {
    // A missing field reads as empty, which isVersion refuses; checkPackage relies on this when it
    // calls at("Version") after an empty refusal.
    const auto field = [&fields](const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    };
    if (fields.empty()) {
        return "its control fields cannot be read";
    }
    if (field("Package") != PackageName) {
        return "it is the package \"" + field("Package") + "\", not " + PackageName;
    }
    if (field("Architecture") != architecture) {
        return "it is for the architecture \"" + field("Architecture") + "\", not " + architecture;
    }
    if (!isVersion(field("Version"))) {
        return "its version \"" + field("Version") + "\" is no Debian version";
    }
    return std::string();
}

std::string PackageRules::installedVersion(const std::string& queryOutput) {
    std::string text = queryOutput;
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const size_t tab = text.find('\t');
    // The status must match whole: "hold ok installed" gives an empty result, while "install ok
    // installed", a tab and "1.2-1" gives "1.2-1".
    if (tab == std::string::npos || text.substr(0, tab) != "install ok installed") {
        return std::string();
    }
    const std::string version = text.substr(tab + 1);
    return isVersion(version) ? version : std::string();
}
