#pragma once

#include "ProcessIdentity.h"

#include <string>
#include <sys/types.h>

// One ovpncli run as its record in the state folder says: whose it is,
// which process serves it, and its place in the order of the runs.
struct RunRecord {
    static constexpr const char* kPrefix = "run-";

    uid_t uid = 0;
    ProcessIdentity process;
    unsigned long long sequence = 0;

    std::string fileName() const { return kPrefix + std::to_string(process.pid); }
    std::string serialize() const;
    // False for anything that is not a complete record.
    static bool parse(const std::string& text, RunRecord* record);
};
