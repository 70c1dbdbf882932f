#pragma once

#include <map>
#include <string>

// What a package must be to replace the installed product, as plain decisions
// on the texts that dpkg's tools print.
class PackageRules {
public:
    static const char* const PackageName; // "calvenor-vpn"

    using Fields = std::map<std::string, std::string>;

    // "Name: value" lines as `dpkg-deb --field` prints them; a line that is no
    // field makes the whole text unusable (empty result).
    static Fields parseFields(const std::string& text);
    // A Debian version: [epoch:]upstream[-revision], starting with a digit,
    // of the characters Debian allows, at most 128 of them.
    static bool isVersion(const std::string& text);
    // An architecture name as `dpkg --print-architecture` prints it.
    static bool isArchitecture(const std::string& text);
    // Why the package of these fields may not replace the product on a machine
    // of `architecture`; empty when it may (its version still to be compared).
    static std::string refusal(const Fields& fields, const std::string& architecture);
    // The installed version from `dpkg-query --show --showformat='${Status}\t${Version}'`;
    // empty when the package is not fully installed.
    static std::string installedVersion(const std::string& queryOutput);
};
