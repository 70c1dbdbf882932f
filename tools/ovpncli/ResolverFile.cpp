/*
 * Builds the text of a resolver configuration file, puts it in place and later brings back what
 * was there. capture() records whether the path was a regular file, a link or absent, and that
 * kind decides how write() and restore() act. Call capture() before write(), and have the backup's
 * written field hold exactly the text put in place before restore(), which compares the file with
 * it. Operations on the entry go through an opened folder and do not follow a link at the final
 * name.
 */
#include "ResolverFile.h"

#include "FileDescriptor.h"
#include "Text.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string systemError(const std::string& what, const std::string& path) {
    return what + ' ' + path + ": " + std::strerror(errno);
}

// The folder of path, opened, and the name in it.
struct Location {
    // While this is open, the calls made through it reach the same folder even if its path is
    // renamed.
    FileDescriptor folder;
    std::string name;
};

// "/etc/a" gives "/etc" and "a", "/a" gives "/" and "a", and a bare "a" gives "." and "a". If the
// folder cannot be opened, the descriptor stays invalid, which callers test for.
Location locate(const std::string& path) {
    Location location;
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    location.name = slash == std::string::npos ? path : path.substr(slash + 1);
    location.folder.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return location;
}

// The regular file at the location (not following a link), or false.
bool readRegular(const Location& at, std::string* content, struct stat* st) {
    // O_NONBLOCK keeps the open from hanging on a named pipe; the type is then checked on the
    // opened descriptor, so it describes the very file that is read.
    FileDescriptor fd(::openat(at.folder.get(), at.name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return fd.valid() && ::fstat(fd.get(), st) == 0 && S_ISREG(st->st_mode) &&
           static_cast<size_t>(st->st_size) <= ResolverFile::kMaxSize &&
           FileDescriptor::readAll(fd.get(), ResolverFile::kMaxSize, content);
}

// Rewrites the regular file in place, with the given owner and mode.
bool rewriteInPlace(const Location& at, const std::string& path, const std::string& content,
                    const DnsBackup* owner, std::string* error) {
    FileDescriptor fd(::openat(at.folder.get(), at.name.c_str(),
                               O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    // The order matters: nothing is truncated until the opened file is known to be a regular one.
    // Writing in place keeps the same inode, and so its owner and mode.
    bool ok = fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
              ::ftruncate(fd.get(), 0) == 0 && FileDescriptor::writeAll(fd.get(), content);
    // write() passes no owner and leaves these alone; restore() passes the backup to set them
    // again.
    if (ok && owner)
        ok =
            ::fchmod(fd.get(), owner->mode) == 0 && ::fchown(fd.get(), owner->uid, owner->gid) == 0;
    // Closed by hand because a write error may be reported only here.
    if (fd.valid() && ::close(fd.release()) != 0)
        ok = false;
    if (!ok)
        *error = systemError("cannot write", path);
    return ok;
}

// A new file or link beside the location, moved over it.
bool replace(const Location& at, const std::string& path, const std::string& content, bool asLink,
             std::string* error) {
    const int folder = at.folder.get();
    // For "a" this is ".a.ovpncli", in the same folder so that the rename stays within one file
    // system. A leftover of that name is removed first, since creating the link or the file would
    // fail on it.
    const std::string temp = "." + at.name + ".ovpncli";
    ::unlinkat(folder, temp.c_str(), 0);
    bool ok = false;
    if (asLink) {
        ok = ::symlinkat(content.c_str(), folder, temp.c_str()) == 0;
    } else {
        FileDescriptor fd(::openat(folder, temp.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        // fchmod sets the mode whatever the umask is, so that every user's programs can read the
        // file.
        ok = fd.valid() && FileDescriptor::writeAll(fd.get(), content) &&
             ::fchmod(fd.get(), 0644) == 0;
        if (fd.valid() && ::close(fd.release()) != 0)
            ok = false;
    }
    // The rename swaps the entry in one step, so readers see either the old or the new one. If the
    // name is a link, the link itself is replaced and its target stays untouched.
    if (ok)
        ok = ::renameat2(folder, temp.c_str(), folder, at.name.c_str(), 0) == 0;
    // The error text is made before the cleanup, which could change errno.
    if (!ok) {
        *error = systemError("cannot replace", path);
        ::unlinkat(folder, temp.c_str(), 0);
    }
    return ok;
}

std::vector<std::string> linesStartingWith(const std::string& text,
                                           const std::vector<std::string>& keys) {
    std::vector<std::string> found;
    for (const std::string& piece : Text::split(text, '\n')) {
        const std::string line = Text::trimmed(piece);
        for (const std::string& key : keys) {
            // The key must be followed by a space or tab, so "options" does not match "optionsx".
            // Lines are trimmed first, so indented ones match too.
            if (Text::startsWith(line, key + ' ') || Text::startsWith(line, key + '\t'))
                found.push_back(line);
        }
    }
    return found;
}

} // namespace

// Name servers come from the settings only. Search domains from the settings replace the previous
// search and domain lines, which are kept only when the settings have none; options lines are
// carried over in both cases.
std::string ResolverFile::render(const DnsSettings& settings, const std::string& previous) {
    std::string out = "# Written by ovpncli while the VPN tunnel";
    if (!settings.device.empty())
        out += " on " + settings.device;
    out += " is up; the previous file comes back when it goes down.\n";
    // The C library reads three name servers at most.
    for (size_t i = 0; i < settings.servers.size() && i < 3; ++i)
        out += "nameserver " + settings.servers[i] + '\n';
    if (!settings.searchDomains.empty()) {
        std::string search = "search";
        for (const std::string& domain : settings.searchDomains)
            search += ' ' + domain;
        out += search + '\n';
    } else {
        for (const std::string& line : linesStartingWith(previous, {"search", "domain"}))
            out += line + '\n';
    }
    for (const std::string& line : linesStartingWith(previous, {"options"}))
        out += line + '\n';
    return out;
}

bool ResolverFile::readLink(const std::string& path, std::string* target) {
    const Location at = locate(path);
    char buffer[PATH_MAX];
    // The target is returned as stored, so a relative link stays relative. Anything that is not a
    // link fails here.
    const ssize_t n = at.folder.valid() ? ::readlinkat(at.folder.get(), at.name.c_str(), buffer,
                                                       sizeof buffer - 1)
                                        : -1;
    if (n <= 0)
        return false;
    target->assign(buffer, static_cast<size_t>(n));
    return true;
}

bool ResolverFile::capture(const std::string& path, DnsBackup* backup, std::string* error) {
    const Location at = locate(path);
    backup->method = DnsBackup::Method::File;
    struct stat st {};
    if (!at.folder.valid() ||
        ::fstatat(at.folder.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing file is a state to record, so that restore() can remove ours again; other
        // errors stop the capture.
        if (!at.folder.valid() || errno != ENOENT) {
            *error = systemError("cannot inspect", path);
            return false;
        }
        backup->kind = DnsBackup::Kind::Absent;
        backup->previous.clear();
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        if (!readLink(path, &backup->previous)) {
            *error = systemError("cannot read the link", path);
            return false;
        }
        backup->kind = DnsBackup::Kind::SymbolicLink;
        return true;
    }
    // st is filled again from the opened file, so the mode and owner saved below belong to the
    // file whose content was read.
    if (!readRegular(at, &backup->previous, &st)) {
        *error = path + " is not a readable file of at most " + std::to_string(kMaxSize) + " bytes";
        return false;
    }
    backup->kind = DnsBackup::Kind::RegularFile;
    backup->mode = st.st_mode & 07777;
    backup->uid = st.st_uid;
    backup->gid = st.st_gid;
    return true;
}

bool ResolverFile::write(const std::string& path, const std::string& content,
                         const DnsBackup& before, std::string* error) {
    const Location at = locate(path);
    if (!at.folder.valid()) {
        *error = systemError("cannot open the folder of", path);
        return false;
    }
    // A regular file keeps its inode, owner and mode. For a link or a missing file a new file is
    // moved into place.
    if (before.kind == DnsBackup::Kind::RegularFile)
        return rewriteInPlace(at, path, content, nullptr, error);
    return replace(at, path, content, false, error);
}

bool ResolverFile::restore(const std::string& path, const DnsBackup& backup, std::string* error) {
    const Location at = locate(path);
    std::string current;
    struct stat st {};
    // Only a regular file with exactly the text we wrote is undone. A link put there since, or one
    // changed byte, leaves the path alone.
    if (!at.folder.valid() || !readRegular(at, &current, &st) || current != backup.written) {
        *error = path + " was changed by another program; it stays as it is";
        return false;
    }
    switch (backup.kind) {
    case DnsBackup::Kind::RegularFile:
        return rewriteInPlace(at, path, backup.previous, &backup, error);
    case DnsBackup::Kind::SymbolicLink:
        // For a link, previous holds its target rather than file content.
        return replace(at, path, backup.previous, true, error);
    case DnsBackup::Kind::Absent:
        if (::unlinkat(at.folder.get(), at.name.c_str(), 0) != 0) {
            *error = systemError("cannot remove", path);
            return false;
        }
        return true;
    }
    return false;
}
