#pragma once

#include <cstddef>
#include <string>

// An open descriptor that closes itself, and the plain descriptor writes and
// bounded reads that everything in ovpncli uses instead of buffered streams.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1);
    int release();

    // Writes all of data, going on after interruptions; false when the
    // descriptor takes no more (errno tells why).
    static bool writeAll(int fd, const char* data, size_t size);
    static bool writeAll(int fd, const std::string& data) {
        return writeAll(fd, data.data(), data.size());
    }
    // Reads to the end; false on an error or when there is more than maxSize.
    static bool readAll(int fd, size_t maxSize, std::string* data);

private:
    int m_fd = -1;
};
