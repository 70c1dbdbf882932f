#pragma once

#include <QFile>
#include <QString>

namespace platform {

// A new file of mode 0600 under a unique name in a folder, created with
// O_EXCL (mkstemps), so that nobody can have placed or opened it first. It has
// its name from the start: others of the same user see it while it grows.
class PrivateFile {
public:
    // Opens `file` for writing on "<folder>/<prefix>XXXXXX<suffix>"; returns the
    // path, or null when the file cannot be created.
    static QString create(const QString& folder, const QString& prefix, const QString& suffix,
                          QFile& file);
};

} // namespace platform
