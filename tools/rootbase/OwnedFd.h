#pragma once

#include <string>

namespace rootbase {

// A file descriptor that is closed when its owner goes.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd)
        : m_fd(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    OwnedFd(OwnedFd&& other) noexcept
        : m_fd(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

    // Writes all of the bytes, going on after interruptions; false when the
    // descriptor takes no more (errno tells why).
    static bool writeAll(int fd, const char* data, size_t size);
    // Reads at most `limit` bytes from the current offset; false on an error or
    // when there are more.
    static bool readBounded(int fd, size_t limit, std::string& bytes);

private:
    int m_fd = -1;
};

} // namespace rootbase
