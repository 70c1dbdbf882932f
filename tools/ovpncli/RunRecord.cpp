/*
 * Turns a run's record into a header line and four "name number" lines and back, refusing text
 * that strays from that form.
 */
#include "RunRecord.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

const char* const kHeader = "ovpncli-run 1";

// Digits only, since strtoull itself accepts blanks and a sign. 18446744073709551615 has 20 digits
// and fits; 99999999999999999999 has 20 too and is caught through errno.
bool number(const std::string& text, unsigned long long* value) {
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

} // namespace

std::string RunRecord::serialize() const {
    std::ostringstream out;
    out << kHeader << '\n'
        << "uid " << uid << '\n'
        << "pid " << process.pid << '\n'
        << "start " << process.start << '\n'
        << "sequence " << sequence << '\n';
    return out.str();
}

bool RunRecord::parse(const std::string& text, RunRecord* record) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader)
        return false;
    std::map<std::string, unsigned long long> fields;
    while (std::getline(in, line)) {
        const size_t blank = line.find(' ');
        unsigned long long value = 0;
        // emplace refuses a repeated name, so "pid 5" followed by "pid 6" fails.
        if (blank == std::string::npos || !number(line.substr(blank + 1), &value) ||
            !fields.emplace(line.substr(0, blank), value).second)
            return false;
    }
    for (const char* name : {"uid", "pid", "start", "sequence"}) {
        if (!fields.count(name))
            return false;
    }
    // With the four names present, a count of four rules out extra ones. The limits keep the casts
    // below exact and refuse uid 4294967295, which is uid_t's -1.
    if (fields.size() != 4 || fields["pid"] == 0 || fields["pid"] > 0x7fffffffULL ||
        fields["uid"] >= 0xffffffffULL)
        return false;
    record->uid = static_cast<uid_t>(fields["uid"]);
    record->process.pid = static_cast<pid_t>(fields["pid"]);
    record->process.start = fields["start"];
    record->sequence = fields["sequence"];
    return true;
}
