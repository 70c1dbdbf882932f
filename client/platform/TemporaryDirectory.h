#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The user's private temporary folder, named after the bundle identifier and
// open to nobody else (mode 0700): under $XDG_RUNTIME_DIR; in a session
// without a runtime folder of the user's own (su, sudo -i, some ssh sessions)
// under the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), and when that
// cannot be used (or lies too deep for the name of a local socket in it), in a
// folder of the user's own in /tmp. The shared /tmp
// itself is never used: a file swapped there could be read or run with other
// rights.
class TemporaryDirectory {
public:
    static const QString BundleIdentifier; // "vaz.urozereder.udu.vav"

    // The folder, created when missing and its mode repaired when it is wider
    // than 0700. Null (with *error set) when no folder can be used (the runtime
    // folder's or a fallback's entry is not ours: other owner, not a
    // directory, a symbolic link).
    static QString path(QString* error = nullptr);
    // A private folder of that name inside it (the internet probe's downloads).
    static QString subfolder(const QString& name, QString* error = nullptr);
    // The same check for any folder path (tests use their own folders).
    static bool ensurePrivateDirectory(const QString& directory, QString* error = nullptr);

    // Writes the file under a temporary name in the same folder and moves it in
    // place, so a reader sees the old or the new content, never a part. No
    // fsync: these files are removed at the next stop, so there is nothing to
    // keep durable.
    static bool writeAtomically(const QString& filePath, const QByteArray& data, int mode,
                                QString* error = nullptr);
};

} // namespace platform
