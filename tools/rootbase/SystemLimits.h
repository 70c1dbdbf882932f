#pragma once

#include <string>
#include <sys/resource.h>

namespace rootbase {

// The system's resource limits (those of process 1) in place of the caller's,
// which sudo passes on: a small file size, CPU time, process or open-files
// limit of the caller's would otherwise end or starve root's work half-way,
// or make the move out of the caller's control groups fail.
class SystemLimits {
public:
    // Reads the system's limits; false with the reason when it cannot.
    bool read(std::string& error);
    // Puts them in place of this process's. Where this process may not raise
    // a hard limit, the soft ones go up as far as the hard ones allow. The
    // name of a limit that still stays below the system's and could end the
    // work, or empty.
    std::string apply() const;
    // The same between fork and exec: system calls only. The index of a
    // limit that could end the work and stayed below the system's, or -1.
    int applyInChild() const noexcept;
    // The name of the limit with that index.
    static std::string nameOf(int index);

    // read() and apply(): why a limit stays below the system's, or empty.
    static std::string take();

private:
    // The index of the first limit that could end the work and stays lower,
    // or -1.
    int applyAll() const noexcept;

    static constexpr int kCount = 16;
    struct rlimit m_system[kCount] {};
    bool m_read = false;
};

} // namespace rootbase
