#pragma once

#include "OwnedFd.h"

#include <string>

// Folders that only root can change: every component of the path, from "/",
// is a real folder (no link followed) owned by root and writable by nobody
// else, so what lies in it is what root put there.
class TrustedFolder {
public:
    // The folder's descriptor; invalid (with the reason) when a component is a
    // link, missing, or owned or writable by another user.
    static rootbase::OwnedFd open(const std::string& path, std::string& error);
    // Opens or makes `name` below `parent` as a root-only folder (0700).
    static rootbase::OwnedFd openPrivate(int parent, const char* name, std::string& error);
    // A regular file of the folder, owned by root and writable only by root,
    // read whole when at most `limit` bytes.
    static bool readRootFile(int folder, const char* name, size_t limit, std::string& bytes,
                             std::string& error);
};
