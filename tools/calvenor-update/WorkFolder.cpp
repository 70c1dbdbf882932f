/*
 * Manages the root-only folder that holds the package copy and dpkg's log during one update. open
 * must succeed first: it takes the lock and clears old files, after which create can make new
 * ones. The folder's descriptor carries the lock, so it stays held as long as m_folder does.
 */
#include "WorkFolder.h"

#include "TrustedFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

const char* const WorkFolder::Parent = "/var/cache";
const char* const WorkFolder::Name = "calvenor-update";
const char* const WorkFolder::PackageFile = "calvenor-vpn.deb";
const char* const WorkFolder::LogFile = "dpkg.log";

bool WorkFolder::open(std::string& error) {
    const rootbase::OwnedFd parent = TrustedFolder::open(Parent, error);
    if (!parent.valid()) {
        return false;
    }
    m_folder = TrustedFolder::openPrivate(parent.get(), Name, error);
    if (!m_folder.valid()) {
        return false;
    }
    // LOCK_NB makes a second update fail at once instead of waiting.
    if (flock(m_folder.get(), LOCK_EX | LOCK_NB) != 0) {
        // Dropping the descriptor keeps the destructor's empty() from deleting the files of the
        // update that holds the lock.
        m_folder.reset();
        error = errno == EWOULDBLOCK ? "another update is being installed"
                                     : std::string("cannot lock ") + Name;
        return false;
    }
    empty();
    return true;
}

rootbase::OwnedFd WorkFolder::create(const char* name, std::string& error) {
    // O_EXCL refuses a name that already exists, so a file left over from the emptying makes this
    // fail.
    rootbase::OwnedFd file(
        ::openat(m_folder.get(), name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
        error = std::string("cannot make ") + name + ": " + std::strerror(errno);
    }
    return file;
}

std::string WorkFolder::pathOf(const char* name) {
    return std::string(Parent) + "/" + Name + "/" + name;
}

void WorkFolder::empty() {
    if (!m_folder.valid()) {
        return;
    }
    for (const char* name : {PackageFile, LogFile}) {
        unlinkat(m_folder.get(), name, 0);
    }
}
