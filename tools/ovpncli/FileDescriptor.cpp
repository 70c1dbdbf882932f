/*
 * Keeps a descriptor with a single owner that closes it, moves it by leaving -1 in the source, and
 * repeats write and read calls until a whole buffer or stream has passed.
 */
#include "FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

FileDescriptor::~FileDescriptor() {
    reset();
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : m_fd(other.release()) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

void FileDescriptor::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int FileDescriptor::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool FileDescriptor::writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too: with no progress the loop would never end.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FileDescriptor::readAll(int fd, size_t maxSize, std::string* data) {
    std::string result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        // Checked before appending: with maxSize 5000, reads of 4096 and 904 bytes pass and one
        // byte more fails. *data is set only on success.
        if (result.size() + static_cast<size_t>(n) > maxSize)
            return false;
        result.append(buffer, static_cast<size_t>(n));
    }
    *data = std::move(result);
    return true;
}
