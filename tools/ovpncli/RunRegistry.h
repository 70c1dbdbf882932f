#pragma once

#include "RunRecord.h"
#include "StateFolder.h"

#include <string>
#include <vector>

// The runs of ovpncli on this machine, one record each in the state folder.
// One tunnel per machine: while one user's run is on record, another user's
// run may not start; a user's new run goes after their earlier ones. Records
// of runs whose process has gone (killed, or its id given to another
// process) count for nothing and are dropped as they are met.
class RunRegistry {
public:
    enum class Turn {
        Go,        // no earlier run of the user is left
        Wait,      // an earlier run of the user is still ending
        OtherUser, // another user's run is up; nothing was recorded
        Failed,    // the state folder could not be used
    };

    explicit RunRegistry(const StateFolder& folder)
        : m_folder(folder) {}

    // Puts this process on record as a run for uid, unless another user's
    // run is up. With Wait, *earlier is the run to wait for.
    Turn enter(uid_t uid, ProcessIdentity* earlier, std::string* error);
    // Asks again after an earlier run has ended.
    Turn turn(ProcessIdentity* earlier, std::string* error);
    // Takes this process's record away.
    void leave();
    bool entered() const { return m_entered; }

    // The runs on record whose process still runs.
    std::vector<RunRecord> liveRuns() const;

private:
    Turn decide(const std::vector<RunRecord>& live, ProcessIdentity* earlier) const;

    const StateFolder& m_folder;
    RunRecord m_own;
    bool m_entered = false;
};
