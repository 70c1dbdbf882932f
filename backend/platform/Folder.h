#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace platform {

// A folder reached through one descriptor, opened once. Every file in it is
// reached by its plain name through that descriptor, never through a path and
// never through a symbolic link, so whoever renames or re-points a folder on
// the way cannot lead the service elsewhere. Reads are bounded and take
// regular files only; a rename never falls back to a copy. A failed call
// leaves errno set.
class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The folder at an absolute path with no symbolic link on the way.
    static Folder open(const QString& path, QString* error);
    // The folder `name` inside the folder at parentPath, owned by this
    // process's user and private to it (0700): made when missing; a link or
    // file standing at the name is removed first. Its content stays.
    static Folder openPrivate(const QString& parentPath, const QString& name, QString* error);

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // The path it was opened by: for messages and for programs that take paths.
    QString path() const { return m_path; }
    QString filePath(const QString& name) const;

    // The folder belongs to root or this process's user, nobody else may write
    // it, its path still leads to it, and every folder above it is as safe
    // (a folder above may be writable by all when it is sticky).
    bool isTrusted(QString* reason) const;
    // A regular file (not a link) of root or this user that nobody else may write.
    bool isTrustedFile(const QString& name, QString* reason) const;
    // Something (a link too) stands at the name.
    bool contains(const QString& name) const;

    // At most maxBytes from the start of the regular file `name`.
    bool read(const QString& name, qint64 maxBytes, QByteArray* content) const;
    // Its last maxBytes (all of it when shorter).
    bool readTail(const QString& name, qint64 maxBytes, QByteArray* content) const;
    // A new empty regular file with the mode in place of whatever stood there.
    bool createEmpty(const QString& name, mode_t mode);
    // The whole content or nothing: written under a fresh private name in
    // this folder, then renamed over `name`.
    bool writeAtomically(const QString& name, const QByteArray& content, mode_t mode);
    // True once nothing stands at the name (also when nothing stood there).
    bool remove(const QString& name);
    // Within this folder, replacing `to`; when the rename fails nothing else
    // is tried.
    bool rename(const QString& from, const QString& to);
    // Removes every entry but the regular files named in keep.
    bool empty(const QStringList& keep);
    // A descriptor of the regular file `name` to run it by (O_PATH, closed on
    // exec); -1 when there is none. The caller closes it.
    int openProgram(const QString& name) const;

    // One path component: not empty, no "/", not "." or "..".
    static bool isPlainName(const QString& name);

private:
    Folder(int fd, const QString& path);

    int m_fd = -1;
    QString m_path;
};

} // namespace platform
