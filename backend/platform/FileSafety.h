#pragma once

#include <QByteArray>
#include <QString>

// File access of a service that runs as root on paths a peer names.
namespace platform {

// True when the path (after resolving symbolic links) and every folder above
// it is owned by root or by this process's user and writable by nobody else;
// folders above it may be world-writable when their sticky bit is set.
// Otherwise reason says why.
bool isTrustedPath(const QString& path, QString* reason);

// Creates or replaces the file with the given content and mode without
// following a symbolic link at its place.
bool writeFileNoFollow(const QString& path, const QByteArray& content, unsigned mode);

// Reads at most maxBytes of the file, refusing a symbolic link at its place.
bool readFileNoFollow(const QString& path, QByteArray* content, qint64 maxBytes = 65536);

} // namespace platform
