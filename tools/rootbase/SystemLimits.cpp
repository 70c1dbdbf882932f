/*
 * Gives this process the resource limits of process 1. read() stores them in m_system, and
 * applyAll() sets them one by one, going as far as the hard limits allow where it may not raise
 * them. kLimits and m_system belong together by index.
 */
#include "SystemLimits.h"

#include <cerrno>
#include <cstring>

namespace rootbase {

namespace {

using Resource = decltype(RLIMIT_CPU);

struct Limit {
    Resource resource;
    const char* name; // for those that can end the work
};

constexpr Limit kLimits[] = {
    {RLIMIT_CPU, "CPU time"},     {RLIMIT_FSIZE, "file size"},   {RLIMIT_DATA, "data size"},
    {RLIMIT_STACK, "stack size"}, {RLIMIT_NOFILE, "open files"}, {RLIMIT_AS, "address space"},
    {RLIMIT_NPROC, "processes"},  {RLIMIT_CORE, nullptr},        {RLIMIT_RSS, nullptr},
    {RLIMIT_MEMLOCK, nullptr},    {RLIMIT_LOCKS, nullptr},       {RLIMIT_SIGPENDING, nullptr},
    {RLIMIT_MSGQUEUE, nullptr},   {RLIMIT_NICE, nullptr},        {RLIMIT_RTPRIO, nullptr},
    {RLIMIT_RTTIME, nullptr}};

// RLIM_INFINITY is the largest rlim_t on Linux, so it needs no case of its own.
rlim_t smaller(rlim_t a, rlim_t b) {
    return a < b ? a : b;
}

} // namespace

// Must match kCount, which bounds the loops over both arrays.
static_assert(sizeof kLimits / sizeof kLimits[0] == 16, "one entry per limit");

bool SystemLimits::read(std::string& error) {
    for (int i = 0; i < kCount; ++i) {
        if (prlimit(1, kLimits[i].resource, nullptr, &m_system[i]) != 0) {
            error = std::string("cannot read the system's limits: ") + std::strerror(errno);
            return false;
        }
    }
    m_read = true;
    return true;
}

int SystemLimits::applyAll() const noexcept {
    int lower = -1;
    for (int i = 0; i < kCount; ++i) {
        const Limit& limit = kLimits[i];
        struct rlimit own {};
        // Without a successful read() nothing is set, and the result is 0, the first named limit.
        if (!m_read || getrlimit(limit.resource, &own) != 0) {
            if (limit.name && lower < 0) {
                lower = i;
            }
            continue;
        }
        if (setrlimit(limit.resource, &m_system[i]) == 0) {
            continue;
        }
        // Without the right to raise a hard limit: as far as it allows.
        struct rlimit reachable {};
        // With a system limit of 1024 soft and 4096 hard, an own hard limit of 512 gives 512 for
        // both, which is reported. An own hard limit of 2048 gives 1024 soft and 2048 hard, which
        // is not: only the soft one counts.
        reachable.rlim_max = smaller(m_system[i].rlim_max, own.rlim_max);
        reachable.rlim_cur = smaller(m_system[i].rlim_cur, reachable.rlim_max);
        const bool set = setrlimit(limit.resource, &reachable) == 0;
        if (limit.name && lower < 0 && (!set || reachable.rlim_cur < m_system[i].rlim_cur)) {
            lower = i;
        }
    }
    return lower;
}

std::string SystemLimits::apply() const {
    const int lower = applyAll();
    return lower < 0 ? std::string() : kLimits[lower].name;
}

int SystemLimits::applyInChild() const noexcept {
    return applyAll();
}

std::string SystemLimits::nameOf(int index) {
    return index >= 0 && index < kCount && kLimits[index].name ? kLimits[index].name : "unknown";
}

std::string SystemLimits::take() {
    SystemLimits limits;
    std::string error;
    if (!limits.read(error)) {
        return error;
    }
    const std::string lower = limits.apply();
    return lower.empty() ? lower
                         : "the caller's limit of " + lower +
                               " is below the system's and cannot be raised here";
}

} // namespace rootbase
