#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// File access of a service that runs as root.
namespace platform {

// Whether a file or folder with this owner and mode may be trusted by a
// process of user self: it belongs to root or to self and nobody else may
// write it. A folder above the one in question may be writable by all when
// its sticky bit is set (only owners remove or rename there).
bool isSafeOwnership(uid_t owner, mode_t mode, bool folderAbove, uid_t self);

// Creates or replaces the file with the given content and mode without
// following a symbolic link at its place.
bool writeFileNoFollow(const QString& path, const QByteArray& content, unsigned mode);

// Reads at most maxBytes of the file, refusing a symbolic link at its place.
bool readFileNoFollow(const QString& path, QByteArray* content, qint64 maxBytes = 65536);

} // namespace platform
