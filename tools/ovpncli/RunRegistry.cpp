/*
 * Orders the runs by sequence numbers kept in the state folder's records. enter() picks this run's
 * number and writes its record, turn() repeats the decision later against m_own, and leave()
 * removes the record. enter() reads, decides and writes under one hold of the folder's lock, so
 * two starting runs cannot take the same number.
 */
#include "RunRegistry.h"

#include <algorithm>

namespace {
constexpr size_t kMaxRecordSize = 4096;
}

// Takes no lock itself: the callers hold it, and a second lock() in one process would conflict
// with the first until it timed out.
std::vector<RunRecord> RunRegistry::liveRuns() const {
    std::vector<RunRecord> live;
    for (const std::string& name : m_folder.names(RunRecord::kPrefix)) {
        std::string text;
        RunRecord record;
        // The name must match too: a file run-900 that holds pid 812 is dropped.
        const bool readable = m_folder.readFile(name, kMaxRecordSize, &text) &&
                              RunRecord::parse(text, &record) && record.fileName() == name;
        if (readable && record.process.isLiveOvpncli())
            live.push_back(record);
        else if (!(m_entered && name == m_own.fileName()))
            m_folder.removeFile(name);
    }
    return live;
}

// With own sequence 5 and live runs 2, 4 and 7 of the same user, the answer is Wait for 4.
RunRegistry::Turn RunRegistry::decide(const std::vector<RunRecord>& live,
                                      ProcessIdentity* earlier) const {
    const RunRecord* latestEarlier = nullptr;
    for (const RunRecord& record : live) {
        if (record.process.pid == m_own.process.pid)
            continue;
        if (record.uid != m_own.uid)
            return Turn::OtherUser;
        if (record.sequence < m_own.sequence &&
            (!latestEarlier || record.sequence > latestEarlier->sequence))
            latestEarlier = &record;
    }
    if (!latestEarlier)
        return Turn::Go;
    *earlier = latestEarlier->process;
    return Turn::Wait;
}

RunRegistry::Turn RunRegistry::enter(uid_t uid, ProcessIdentity* earlier, std::string* error) {
    const FileDescriptor lock = m_folder.lock(error);
    if (!lock.valid())
        return Turn::Failed;
    const std::vector<RunRecord> live = liveRuns();
    RunRecord own;
    own.uid = uid;
    own.process = ProcessIdentity::self();
    own.sequence = 1;
    for (const RunRecord& record : live)
        own.sequence = std::max(own.sequence, record.sequence + 1);
    // Set before decide(), which compares the live runs against m_own.
    m_own = own;
    const Turn turn = decide(live, earlier);
    if (turn == Turn::OtherUser)
        return turn;
    // Written for Wait as well as Go, so that later runs queue behind this one.
    if (!m_folder.writeFile(own.fileName(), own.serialize(), error))
        return Turn::Failed;
    m_entered = true;
    return turn;
}

RunRegistry::Turn RunRegistry::turn(ProcessIdentity* earlier, std::string* error) {
    const FileDescriptor lock = m_folder.lock(error);
    if (!lock.valid())
        return Turn::Failed;
    return decide(liveRuns(), earlier);
}

void RunRegistry::leave() {
    if (!m_entered)
        return;
    m_entered = false;
    std::string ignored;
    const FileDescriptor lock = m_folder.lock(&ignored);
    m_folder.removeFile(m_own.fileName());
}
