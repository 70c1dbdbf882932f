/*
 * Keeps one descriptor with a single owner, handed on through release(), and adds loops that read
 * or write a whole text.
 */
#include "OwnedFd.h"

#include <cerrno>
#include <unistd.h>

namespace rootbase {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

int OwnedFd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void OwnedFd::reset(int fd) {
    // The descriptor already held must not be passed in: it would be closed and then kept.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

bool OwnedFd::writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes written counts as failure too, or the loop might never end.
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool OwnedFd::readBounded(int fd, size_t limit, std::string& bytes) {
    bytes.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        // Exactly `limit` bytes still pass; one more fails.
        if (bytes.size() + size_t(n) > limit) {
            return false;
        }
        bytes.append(buffer, size_t(n));
    }
}

} // namespace rootbase
