#pragma once

#include "OwnedFd.h"

#include <string>

// The helper's own folder, /var/cache/calvenor-update: made by root, root's
// alone (0700), in a folder that only root can change, and reached only
// through its descriptor without following links. One update at a time holds
// its lock; what a run leaves there is removed at the next start and at the end.
class WorkFolder {
public:
    static const char* const Parent;      // "/var/cache"
    static const char* const Name;        // "calvenor-update"
    static const char* const PackageFile; // the root copy of the package
    static const char* const LogFile;     // what dpkg printed

    WorkFolder() = default;
    ~WorkFolder() { empty(); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Opens (or makes) and locks the folder, then empties it; false with the
    // reason, also when another update holds it.
    bool open(std::string& error);
    // A new file of the folder (0600), for reading and writing.
    rootbase::OwnedFd create(const char* name, std::string& error);
    // The path of a file of the folder, for programs that take a path.
    static std::string pathOf(const char* name);
    // Removes the files this helper writes there.
    void empty();

private:
    rootbase::OwnedFd m_folder;
};
