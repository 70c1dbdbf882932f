#pragma once

#include <QByteArray>

// Plain descriptor writes, shared by everything in ovpncli that writes a
// file, a pipe or the console without Qt's buffering.
class FileDescriptor {
public:
    // Writes all of data, going on after interruptions; false when the
    // descriptor takes no more (errno tells why).
    static bool writeAll(int fd, const QByteArray& data);
};
