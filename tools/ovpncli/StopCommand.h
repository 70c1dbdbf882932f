#pragma once

#include <string>
#include <sys/types.h>

// "ovpncli --stop": ends the runs of the calling user only, each found in
// its record and reached through a pidfd checked against the record, and
// waits for their end.
class StopCommand {
public:
    static constexpr int kWaitMs = 10000;

    // 0 once no run of the caller is left (ended, or none was running);
    // otherwise 1 with *reason set.
    static int run(uid_t caller, const std::string& parent, std::string* reason);
};
