#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The user's private temporary folder: a folder named after the bundle
// identifier under $XDG_RUNTIME_DIR, owned by us and open to nobody else
// (mode 0700). The shared /tmp is never used: a file swapped there could be
// read or run with other rights.
class TemporaryDirectory {
public:
    static const QString BundleIdentifier; // "vaz.urozereder.udu.vav"

    // The folder, created when missing and its mode repaired when it is wider
    // than 0700. Null (with *error set) when there is no runtime folder or the
    // folder is not ours (other owner, not a directory, a symbolic link).
    static QString path(QString* error = nullptr);
    // The same check for any folder path (tests use their own folders).
    static bool ensurePrivateDirectory(const QString& directory, QString* error = nullptr);

    // Writes the file under a temporary name in the same folder and moves it in
    // place, so a reader sees the old or the new content, never a part. No
    // fsync: these files live in the runtime folder (memory, gone at power off)
    // and are removed at the next stop, so there is nothing to keep durable.
    static bool writeAtomically(const QString& filePath, const QByteArray& data, int mode,
                                QString* error = nullptr);
};

} // namespace platform
