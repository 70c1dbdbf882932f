/*
 * Reads a whole file into memory for the calling user, or returns an error that names the path but
 * not the content. The file is opened first and then judged through its descriptor: regular, owned
 * by the caller, within maxSize. Data is handed over only once the end of the file is reached.
 */
#include "CallerFile.h"

#include "Caller.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CallerFile::Result CallerFile::read(const QString& path, qint64 maxSize) {
    Result result;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int fd =
        ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.error = QStringLiteral("cannot open %1: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = QStringLiteral("%1 is not a regular file").arg(path);
    } else if (st.st_uid != callerUid()) {
        result.error = QStringLiteral("%1 is not owned by the calling user").arg(path);
    } else if (st.st_size > maxSize) {
        result.error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxSize);
    } else {
        QByteArray data;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result.error = QStringLiteral("cannot read %1").arg(path);
                break;
            }
            if (n == 0) {
                result.ok = true;
                result.data = data;
                break;
            }
            data.append(buffer, static_cast<int>(n));
            // The file may have grown since fstat, so the limit is checked again on the bytes
            // read; exactly maxSize bytes still pass.
            if (data.size() > maxSize) {
                result.error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxSize);
                break;
            }
        }
    }
    ::close(fd);
    return result;
}

uid_t CallerFile::callerUid() {
    return Caller::current().uid;
}
