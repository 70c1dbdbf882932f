/*
 * Creates a uniquely named file and hands its descriptor to the caller's QFile, which then closes
 * it.
 */
#include "PrivateFile.h"

#include <cstdlib>
#include <unistd.h>

namespace platform {

QString PrivateFile::create(const QString& folder, const QString& prefix, const QString& suffix,
                            QFile& file) {
    if (folder.isEmpty()) {
        return QString();
    }
    const QByteArray encodedSuffix = QFile::encodeName(suffix);
    QByteArray name =
        QFile::encodeName(folder + QLatin1Char('/') + prefix) + "XXXXXX" + encodedSuffix;
    // Replaces the six X's in place, so name then holds the real path; the suffix length tells it
    // where they end.
    const int fd = ::mkstemps(name.data(), encodedSuffix.size());
    if (fd < 0) {
        return QString();
    }
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(name.constData());
        return QString();
    }
    return QFile::decodeName(name);
}

} // namespace platform
