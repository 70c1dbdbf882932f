#pragma once

#include "FileDescriptor.h"

#include <string>
#include <vector>

// The folder where ovpncli keeps what outlives one process: the record of
// each run and the backup of the DNS settings it changed. Root only, under
// /run (gone at reboot), made by ovpncli itself and trusted only while it is
// ours alone (mode 0700). Every file in it is reached through the folder's
// descriptor without following links.
class StateFolder {
public:
    static constexpr const char* kParent = "/run";
    static constexpr const char* kName = "ovpncli-state";
    static constexpr int kLockTimeoutMs = 5000;

    enum class Status { Open, Missing, Refused };

    // Opens the folder under parent; with create, makes it when missing.
    Status open(const std::string& parent, bool create, std::string* error);
    bool isOpen() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }

    // A regular file of at most maxSize bytes; false when there is none.
    bool readFile(const std::string& name, size_t maxSize, std::string* data) const;
    // Written under a name of its own and renamed into place: a reader sees
    // the old file or the new one, never a part.
    bool writeFile(const std::string& name, const std::string& data, std::string* error) const;
    bool removeFile(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::vector<std::string> names(const std::string& prefix) const;
    // Holds the folder's lock until the descriptor is closed; an invalid
    // descriptor when it could not be had in time.
    FileDescriptor lock(std::string* error) const;

    // A parent in which nobody but root and us can add or rename entries.
    static bool safeParent(int fd);

private:
    FileDescriptor m_fd;
};
