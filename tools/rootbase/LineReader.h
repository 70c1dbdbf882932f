#pragma once

#include <string>

namespace rootbase {

// Reads a file of the kernel's line by line, however long it is, holding one
// line at a time: a caller can make /proc/self/mountinfo many MiB long (FUSE
// mounts of their own), and no size limit may decide what a check sees.
class LineReader {
public:
    explicit LineReader(int fd)
        : m_fd(fd) {}

    // The next line without its end; false at the end of the file or after a
    // read error (failed() tells which).
    bool next(std::string& line);
    bool failed() const { return m_failed; }

private:
    int m_fd;
    std::string m_buffer;
    size_t m_start = 0;
    bool m_ended = false;
    bool m_failed = false;
};

} // namespace rootbase
