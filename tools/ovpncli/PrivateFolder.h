#pragma once

#include "FileDescriptor.h"

#include <string>
#include <vector>

// A folder of ovpncli's own (mode 0700) for the checked configuration and
// the management socket; removed with the object. As root it is made in
// /run; otherwise in the runtime folder when that belongs to us, else /tmp
// (sticky). Its files are written through the folder's descriptor.
class PrivateFolder {
public:
    static constexpr const char* kPrefix = "ovpncli.";

    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool create(std::string* error);
    const std::string& path() const { return m_path; }
    std::string filePath(const std::string& name) const { return m_path + '/' + name; }
    // Writes a new file readable by us only.
    bool writeFile(const std::string& name, const std::string& data, std::string* error) const;
    void remove();
    // Removes the folder at path when it is one of ours (for whoever cleans
    // up after an ovpncli that could not).
    static void removePath(const std::string& path);
    // A path as a root run's folder has it: "/run/ovpncli." and a name.
    static bool isRootFolder(const std::string& path);

private:
    static std::vector<std::string> parents();
    static void removeEntries(int fd);

    std::string m_path;
    FileDescriptor m_fd;
};
