/*
 * Derives the service's two folders and opens them as descriptors. The program folder comes from
 * the kernel's link to the running executable and is handed out only after the file found there
 * proves to be that same executable. The data folder has a fixed path and can be emptied on
 * opening, sparing the saved resolver file.
 */
#include "ServiceFolders.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString ServiceFolders::dataFolderParent() {
    return QStringLiteral("/run");
}

QString ServiceFolders::dataFolderName() {
    return QStringLiteral("corvashelm");
}

QString ServiceFolders::dataFolderPath() {
    return dataFolderParent() + QLatin1Char('/') + dataFolderName();
}

QString ServiceFolders::savedResolvConfName() {
    return QStringLiteral("resolv.conf.saved");
}

QStringList ServiceFolders::keptAcrossStarts() {
    return {savedResolvConfName()};
}

QString ServiceFolders::programFolderPath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminating NUL and cuts silently, so a result that fills the buffer counts
    // as failure.
    if (n <= 0 || size_t(n) >= sizeof buffer || buffer[0] != '/') {
        return QString();
    }
    const QString executable = QFile::decodeName(QByteArray(buffer, int(n)));
    const int slash = executable.lastIndexOf(QLatin1Char('/'));
    // "/opt/app/service" has its last slash at 8 and gives "/opt/app"; a slash at 0 gives "/".
    return slash <= 0 ? QStringLiteral("/") : executable.left(slash);
}

Folder ServiceFolders::openProgramFolder(QString* error) {
    const QString path = programFolderPath();
    if (path.isEmpty()) {
        if (error) {
            *error = QStringLiteral("the kernel names no executable of this process");
        }
        return Folder();
    }
    Folder folder = Folder::open(path, error);
    if (!folder.isOpen()) {
        return Folder();
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    const QByteArray name =
        n > 0 ? QByteArray(buffer, int(n)).mid(QFile::encodeName(path).size() + 1) : QByteArray();
    // Device and inode identify the file whatever its name; a link standing at the name is
    // compared as itself, so it does not match.
    struct stat self {};
    struct stat there {};
    if (name.isEmpty() || ::stat("/proc/self/exe", &self) != 0 ||
        ::fstatat(folder.descriptor(), name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        self.st_dev != there.st_dev || self.st_ino != there.st_ino) {
        if (error) {
            *error = path + QStringLiteral(" no longer holds this program");
        }
        return Folder();
    }
    return folder;
}

Folder ServiceFolders::openDataFolder(bool emptied, QString* error) {
    Folder folder = Folder::openPrivate(dataFolderParent(), dataFolderName(), error);
    // Emptying is tried only on an open folder, so an error from openPrivate is not overwritten
    // here.
    if (folder.isOpen() && emptied && !folder.empty(keptAcrossStarts())) {
        if (error) {
            *error = QStringLiteral("cannot empty %1: %2")
                         .arg(folder.path(), QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    return folder;
}

} // namespace platform
