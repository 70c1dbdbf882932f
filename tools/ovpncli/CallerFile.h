#pragma once

#include "Caller.h"

#include <string>

// Reads a file named by the caller, with the caller's own rights: around the
// open and the read, the file-system user, group and groups of this process
// are the caller's (setfsuid, setfsgid, setgroups), so a folder the caller
// cannot enter stays closed. Only a regular file that the caller owns is
// read (no symbolic link at the end of the path), and it is checked before
// it is opened for reading: a FIFO or a device is never opened at all.
class CallerFile {
public:
    struct Result {
        bool ok = false;
        std::string data;
        std::string error; // never holds the content
    };

    static Result read(const std::string& path, size_t maxSize, const Caller& caller);

private:
    static std::string readAsCaller(const std::string& path, size_t maxSize, uid_t owner,
                                    std::string* data);
};
